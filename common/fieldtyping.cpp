#include "fieldtyping.h"

#include "platform.h"

#include <cerrno>
#include <charconv>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <string>

namespace {

bool IsCSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

FieldValue Text()
{
    return {};
}

FieldValue Float(double v)
{
    FieldValue f;
    f.kind = FieldValue::Kind::Float;
    f.number = v;
    return f;
}

// The slow but exact path for the rare forms (hexadecimal, results near the
// underflow and overflow limits): the C library decides.
FieldValue TypeByCLibrary(const char* begin, const char* end)
{
    std::string buffer(begin, end);
    if (buffer.find('\0') != std::string::npos) return Text();
    char* stop = nullptr;
    errno = 0;
    const double v = platform::StrToDoubleC(buffer.c_str(), &stop);
    if (stop == buffer.c_str() || stop != buffer.c_str() + buffer.size() || errno == ERANGE || !std::isfinite(v))
        return Text();
    return Float(v);
}

// [digits, end) holds only decimal digits, at least one.
FieldValue TypeIntegerText(bool negative, const char* digits, const char* end)
{
    const char* significant = digits;
    while (significant + 1 < end && *significant == '0') ++significant;
    const size_t count = static_cast<size_t>(end - significant);
    if (count <= 10) {
        std::uint64_t v = 0;
        for (const char* p = significant; p < end; ++p) v = v * 10 + static_cast<unsigned>(*p - '0');
        if (v <= (negative ? 2147483648ULL : 2147483647ULL)) {
            FieldValue f;
            f.kind = FieldValue::Kind::Integer;
            f.integer = negative ? -static_cast<long>(v) : static_cast<long>(v);
            return f;
        }
    }
    double v = 0;
    const auto parsed = std::from_chars(significant, end, v);
    if (parsed.ec != std::errc() || parsed.ptr != end || !std::isfinite(v)) return Text();
    // Up to 15 digits a double is always exact; beyond, compare the digits it holds.
    if (count > 15) {
        char exact[400];
        const auto printed = std::to_chars(exact, exact + sizeof exact, v, std::chars_format::fixed, 0);
        if (printed.ec != std::errc() || std::string_view(exact, static_cast<size_t>(printed.ptr - exact)) !=
                                             std::string_view(significant, count))
            return Text();
    }
    return Float(negative ? -v : v);
}

bool HasNonZeroDigitBeforeExponent(const char* begin, const char* end)
{
    for (const char* p = begin; p < end && (*p | 0x20) != 'e'; ++p)
        if (*p >= '1' && *p <= '9') return true;
    return false;
}

} // namespace

FieldValue TypeField(std::string_view text)
{
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end && IsCSpace(*p)) ++p;
    const char* const number = p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    if (p == end) return Text();
    const char* const digits = p;
    while (p < end && IsDigit(*p)) ++p;
    if (p == end) return TypeIntegerText(negative, digits, end);

    if (*digits == '0' && digits + 1 < end && (digits[1] | 0x20) == 'x') return TypeByCLibrary(number, end);
    // Infinity and NaN forms are never finite, so they stay text without a look.
    const bool wholeDigits = p > digits;
    bool fractionDigits = false;
    if (*p == '.') {
        const char* fraction = ++p;
        while (p < end && IsDigit(*p)) ++p;
        fractionDigits = p > fraction;
    }
    if (!wholeDigits && !fractionDigits) return Text();
    if (p < end && (*p | 0x20) == 'e') {
        ++p;
        if (p < end && (*p == '+' || *p == '-')) ++p;
        const char* exponent = p;
        while (p < end && IsDigit(*p)) ++p;
        if (p == exponent) return Text();
    }
    if (p != end) return Text();

    double v = 0;
    const auto parsed = std::from_chars(digits, end, v);
    const bool nearLimits = v == 0 ? HasNonZeroDigitBeforeExponent(digits, end) : std::fabs(v) < 2 * DBL_MIN;
    if (parsed.ec != std::errc() || parsed.ptr != end || !std::isfinite(v) || nearLimits)
        return TypeByCLibrary(number, end);
    return Float(negative ? -v : v);
}
