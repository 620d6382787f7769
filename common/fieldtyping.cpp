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

FieldValue Integer(long v)
{
    FieldValue f;
    f.kind = FieldValue::Kind::Integer;
    f.integer = v;
    return f;
}

// Decimal digits read in one pass: how many significant ones (leading zeros
// not counted) and the value of the first 19 of them. The count is as wide as
// a length: a field of more than 2^31 digits must not wrap it.
struct Digits {
    std::uint64_t value = 0;
    std::size_t significant = 0;
};

const char* ReadDigits(const char* p, const char* end, Digits& digits)
{
    for (; p < end && IsDigit(*p); ++p) {
        const auto d = static_cast<unsigned>(*p - '0');
        if (digits.significant == 0 && d == 0) continue;
        if (++digits.significant <= 19) digits.value = digits.value * 10 + d;
    }
    return p;
}

// An integer text of more than 15 digits: a double when it holds every one.
FieldValue TypeLongIntegerText(bool negative, const char* digits, const char* end)
{
    const char* significant = digits;
    while (*significant == '0') ++significant;
    // The largest finite double has 309 digits.
    if (end - significant > 309) return Text();
    double v = 0;
    const auto parsed = std::from_chars(significant, end, v);
    if (parsed.ec != std::errc() || parsed.ptr != end || !std::isfinite(v)) return Text();
    char exact[400];
    const auto printed = std::to_chars(exact, exact + sizeof exact, v, std::chars_format::fixed, 0);
    if (printed.ec != std::errc() || std::string_view(exact, static_cast<size_t>(printed.ptr - exact)) !=
                                         std::string_view(significant, static_cast<size_t>(end - significant)))
        return Text();
    return Float(negative ? -v : v);
}

bool HasNonZeroDigitBeforeExponent(const char* begin, const char* end)
{
    for (const char* p = begin; p < end && (*p | 0x20) != 'e'; ++p)
        if (*p >= '1' && *p <= '9') return true;
    return false;
}

// Any other decimal form: a general parser, and the C library near the limits.
FieldValue TypeGeneralDecimal(bool negative, const char* number, const char* digits, const char* end)
{
    double v = 0;
    const auto parsed = std::from_chars(digits, end, v);
    const bool nearLimits = v == 0 ? HasNonZeroDigitBeforeExponent(digits, end) : std::fabs(v) < 2 * DBL_MIN;
    if (parsed.ec != std::errc() || parsed.ptr != end || !std::isfinite(v) || nearLimits)
        return TypeByCLibrary(number, end);
    return Float(negative ? -v : v);
}

} // namespace

FieldValue TypeField(std::string_view text)
{
    // Powers of ten a double holds exactly.
    static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                         1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end && IsCSpace(*p)) ++p;
    const char* const number = p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    const char* const digits = p;
    Digits mantissa;
    p = ReadDigits(p, end, mantissa);
    if (p == end) {
        if (p == digits) return Text();
        // Up to 15 digits the value is exact both in 64 bits and in a double.
        if (mantissa.significant > 15) return TypeLongIntegerText(negative, digits, end);
        if (mantissa.value <= (negative ? 2147483648ULL : 2147483647ULL))
            return Integer(negative ? -static_cast<long>(mantissa.value) : static_cast<long>(mantissa.value));
        const auto v = static_cast<double>(mantissa.value);
        return Float(negative ? -v : v);
    }

    if (*digits == '0' && digits + 1 < end && (digits[1] | 0x20) == 'x') return TypeByCLibrary(number, end);
    // Infinity and NaN forms are never finite, so they stay text without a look.
    const bool wholeDigits = p > digits;
    long fractionLength = 0;
    if (*p == '.') {
        const char* fraction = ++p;
        p = ReadDigits(p, end, mantissa);
        fractionLength = p - fraction;
    }
    if (!wholeDigits && fractionLength == 0) return Text();
    long exponent = 0;
    if (p < end && (*p | 0x20) == 'e') {
        ++p;
        const bool exponentNegative = p < end && *p == '-';
        if (p < end && (*p == '+' || *p == '-')) ++p;
        const char* exponentDigits = p;
        for (; p < end && IsDigit(*p); ++p)
            if (exponent < 100000) exponent = exponent * 10 + (*p - '0');
        if (p == exponentDigits) return Text();
        if (exponentNegative) exponent = -exponent;
    }
    if (p != end) return Text();

    if (mantissa.significant == 0) return Float(negative ? -0.0 : 0.0);
    // The common case, at a fraction of a general parser's cost: at most 15
    // significant digits and a power of ten up to 22 are both exact in a
    // double, so one multiplication or division gives the correctly rounded
    // value, far from overflow and underflow.
    const long scale = exponent - fractionLength;
    if (mantissa.significant <= 15 && scale >= -22 && scale <= 22) {
        const auto m = static_cast<double>(mantissa.value);
        const double v = scale < 0 ? m / kPowers[-scale] : m * kPowers[scale];
        return Float(negative ? -v : v);
    }
    return TypeGeneralDecimal(negative, number, digits, end);
}
