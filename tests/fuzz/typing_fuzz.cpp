// Types any text as one field and compares the result with the C library's
// reading of it (support/typingreference.h), bit for bit; a float's digits
// that the text shows are those the writer's search finds.

#include "fuzzcheck.h"

#include "fieldtyping.h"
#include "support/typingreference.h"

#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// glibc's strtod is no reference for a hexadecimal text of more than 52
// significant bits whose value lies below the smallest normal double: it
// rounds it wrongly and misses the range error (see the typing tests).
bool BeyondTheReference(const std::string& text)
{
    const std::size_t x = text.find_first_of("xX");
    if (x == std::string::npos) return false;
    std::size_t digits = 0; // leading zeros not counted
    for (std::size_t i = x + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '.') continue;
        if (!std::isxdigit(static_cast<unsigned char>(c))) break;
        if (digits > 0 || c != '0') ++digits;
    }
    return digits > 13 && std::fabs(std::strtod(text.c_str(), nullptr)) < DBL_MIN;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (BeyondTheReference(text)) return 0;
    const FieldValue actual = TypeField(text);
    const FieldValue expected = ReferenceType(text);
    FUZZ_CHECK(actual.kind == expected.kind);
    if (actual.kind == FieldValue::Kind::Integer) FUZZ_CHECK(actual.integer == expected.integer);
    if (actual.kind == FieldValue::Kind::Float) {
        FUZZ_CHECK(std::memcmp(&actual.number, &expected.number, sizeof(double)) == 0);
        char known[kFloatTextRoom], searched[kFloatTextRoom];
        FUZZ_CHECK(std::string_view(known, FloatText(actual.number, known, actual.shortest) - known) ==
                   std::string_view(searched, FloatText(actual.number, searched) - searched));
    }
    return 0;
}
