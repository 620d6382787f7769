// Types any text as one field and compares the result with the C library's
// reading of it (support/typingreference.h), bit for bit.

#include "fuzzcheck.h"

#include "fieldtyping.h"
#include "support/typingreference.h"

#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const FieldValue actual = TypeField(text);
    const FieldValue expected = ReferenceType(text);
    FUZZ_CHECK(actual.kind == expected.kind);
    if (actual.kind == FieldValue::Kind::Integer) FUZZ_CHECK(actual.integer == expected.integer);
    if (actual.kind == FieldValue::Kind::Float)
        FUZZ_CHECK(std::memcmp(&actual.number, &expected.number, sizeof(double)) == 0);
    return 0;
}
