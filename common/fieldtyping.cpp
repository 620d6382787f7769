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
    // Up to 15 digits the value is exact both in 64 bits and in a double.
    if (count <= 15) {
        std::uint64_t v = 0;
        for (const char* p = significant; p < end; ++p) v = v * 10 + static_cast<unsigned>(*p - '0');
        if (v > (negative ? 2147483648ULL : 2147483647ULL)) {
            const double d = static_cast<double>(v);
            return Float(negative ? -d : d);
        }
        FieldValue f;
        f.kind = FieldValue::Kind::Integer;
        f.integer = negative ? -static_cast<long>(v) : static_cast<long>(v);
        return f;
    }
    double v = 0;
    const auto parsed = std::from_chars(significant, end, v);
    if (parsed.ec != std::errc() || parsed.ptr != end || !std::isfinite(v)) return Text();
    // Beyond 15 digits the double may have lost some: compare the digits it holds.
    char exact[400];
    const auto printed = std::to_chars(exact, exact + sizeof exact, v, std::chars_format::fixed, 0);
    if (printed.ec != std::errc() ||
        std::string_view(exact, static_cast<size_t>(printed.ptr - exact)) != std::string_view(significant, count))
        return Text();
    return Float(negative ? -v : v);
}

std::string_view Span(const char* begin, const char* end)
{
    return std::string_view(begin, static_cast<std::size_t>(end - begin));
}

struct DecimalParts {
    std::string_view whole;
    std::string_view fraction;
    std::string_view exponent;
    bool exponentNegative = false;
};

// The common case, at a fraction of a general parser's cost: at most 15
// significant digits and a power of ten up to 22 are both exact in a double,
// so one multiplication or division by the power gives the correctly rounded
// value, far from overflow and underflow.
bool ExactSmallDecimal(const DecimalParts& parts, double& value)
{
    static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                         1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    std::uint64_t mantissa = 0;
    int significant = 0;
    for (std::string_view run : {parts.whole, parts.fraction}) {
        for (char c : run) {
            if (significant == 0 && c == '0') continue;
            if (++significant > 15) return false;
            mantissa = mantissa * 10 + static_cast<unsigned>(c - '0');
        }
    }
    int exponent = 0;
    for (char c : parts.exponent) {
        if (exponent > 1000) return false;
        exponent = exponent * 10 + (c - '0');
    }
    const int scale = (parts.exponentNegative ? -exponent : exponent) - static_cast<int>(parts.fraction.size());
    if (mantissa == 0) {
        value = 0.0;
        return true;
    }
    if (scale < -22 || scale > 22) return false;
    const double m = static_cast<double>(mantissa);
    value = scale < 0 ? m / kPowers[-scale] : m * kPowers[scale];
    return true;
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
    DecimalParts parts;
    parts.whole = Span(digits, p);
    if (*p == '.') {
        const char* fraction = ++p;
        while (p < end && IsDigit(*p)) ++p;
        parts.fraction = Span(fraction, p);
    }
    if (parts.whole.empty() && parts.fraction.empty()) return Text();
    if (p < end && (*p | 0x20) == 'e') {
        ++p;
        parts.exponentNegative = p < end && *p == '-';
        if (p < end && (*p == '+' || *p == '-')) ++p;
        const char* exponent = p;
        while (p < end && IsDigit(*p)) ++p;
        if (p == exponent) return Text();
        parts.exponent = Span(exponent, p);
    }
    if (p != end) return Text();

    double v = 0;
    if (ExactSmallDecimal(parts, v)) return Float(negative ? -v : v);
    const auto parsed = std::from_chars(digits, end, v);
    const bool nearLimits = v == 0 ? HasNonZeroDigitBeforeExponent(digits, end) : std::fabs(v) < 2 * DBL_MIN;
    if (parsed.ec != std::errc() || parsed.ptr != end || !std::isfinite(v) || nearLimits)
        return TypeByCLibrary(number, end);
    return Float(negative ? -v : v);
}
