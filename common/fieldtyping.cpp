#include "fieldtyping.h"

#include "jsonwriter.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <optional>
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

// White space, a sign, a digit or a point.
bool CanStartNumber(char c)
{
    return IsDigit(c) || c == '-' || c == '+' || c == '.' || IsCSpace(c);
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

// An exponent after its letter: an optional sign, then decimal digits, its
// value held far beyond any double's range. `p` ends past what was read.
long ReadExponent(const char*& p, const char* end)
{
    const bool negative = p < end && *p == '-';
    if (p < end && (*p == '+' || *p == '-')) ++p;
    long exponent = 0;
    for (; p < end && IsDigit(*p); ++p)
        if (exponent < 100000) exponent = exponent * 10 + (*p - '0');
    return negative ? -exponent : exponent;
}

// A decimal value as its significant digits and the power of ten of the
// first one, so that two spellings of one value compare equal.
struct DecimalDigits {
    std::string digits;
    long exponent = 0;
};

DecimalDigits ReadDecimal(const char* p, const char* end)
{
    DecimalDigits d;
    long wholeDigits = 0;
    bool afterPoint = false;
    for (; p < end && (IsDigit(*p) || *p == '.'); ++p) {
        if (*p == '.') {
            afterPoint = true;
        } else if (d.digits.empty() && *p == '0') {
            if (afterPoint) --wholeDigits;
        } else {
            d.digits += *p;
            if (!afterPoint) ++wholeDigits;
        }
    }
    long exponent = 0;
    if (p < end && (*p | 0x20) == 'e') {
        ++p;
        exponent = ReadExponent(p, end);
    }
    d.digits.erase(d.digits.find_last_not_of('0') + 1);
    d.exponent = wholeDigits + exponent;
    return d;
}

int HexDigitValue(char c)
{
    if (IsDigit(c)) return c - '0';
    c = static_cast<char>(c | 0x20);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// Whether the hexadecimal text (without its 0x) has no set bit below the
// smallest subnormal, 2^-1074: then a subnormal result holds it exactly.
bool HexFitsSubnormal(const char* p, const char* end)
{
    long bitOfDigit = 0; // the power of two of the lowest bit of the current digit, before the exponent
    long lowestSetBit = 0;
    bool anySet = false;
    const char* q = p;
    for (; q < end && *q != '.' && (*q | 0x20) != 'p'; ++q) bitOfDigit += 4;
    bitOfDigit -= 4;
    for (; p < end && (*p | 0x20) != 'p'; ++p) {
        if (*p == '.') continue;
        const int digit = HexDigitValue(*p);
        if (digit > 0) {
            int zeros = 0;
            while (!(digit >> zeros & 1)) ++zeros;
            lowestSetBit = bitOfDigit + zeros;
            anySet = true;
        }
        bitOfDigit -= 4;
    }
    long exponent = 0;
    if (p < end) {
        ++p; // past the p
        exponent = ReadExponent(p, end);
    }
    return !anySet || lowestSetBit + exponent >= -1074;
}

// Whether `v`, below the smallest normal double, is exactly the value of
// the text (decimal, or hexadecimal without its 0x).
bool IsExact(double v, const char* digits, const char* end, bool hexadecimal)
{
    if (hexadecimal) return HexFitsSubnormal(digits, end);
    // Enough digits for the exact value of any subnormal.
    char exact[800];
    const auto printed = std::to_chars(exact, exact + sizeof exact, v, std::chars_format::scientific, 770);
    if (printed.ec != std::errc()) return false;
    const DecimalDigits given = ReadDecimal(digits, end), held = ReadDecimal(exact, printed.ptr);
    return given.digits == held.digits && (given.digits.empty() || given.exponent == held.exponent);
}

// Whether the exponent of a hexadecimal text (without its 0x), if it has
// one, is one sign at most and then digits: libstdc++'s from_chars also reads
// "1p+-3" as 2^-3, where strtod stops before the "p".
bool HexExponentIsWellFormed(const char* p, const char* end)
{
    while (p < end && (*p | 0x20) != 'p') ++p;
    if (p == end) return true;
    ++p;
    if (p < end && (*p == '+' || *p == '-')) ++p;
    return p < end && IsDigit(*p);
}

// The exact path for the rare forms (hexadecimal, results near the
// underflow and overflow limits), with the rules of the C library's strtod
// in the "C" locale, the same on every system: after white space and a
// sign, a decimal or a hexadecimal ("0x") number, correctly rounded. A
// result that overflows, or that lies below the smallest normal double and
// is not exact (strtod's range error), stays text.
FieldValue TypeExactly(const char* number, const char* end)
{
    const char* p = number;
    const bool negative = p < end && *p == '-';
    if (p < end && (*p == '+' || *p == '-')) ++p;
    const bool hexadecimal = end - p > 2 && p[0] == '0' && (p[1] | 0x20) == 'x';
    if (hexadecimal) p += 2;
    // from_chars takes a minus sign of its own, which must not follow ours.
    if (p == end || *p == '-' || (hexadecimal && !HexExponentIsWellFormed(p, end))) return Text();
    double v = 0;
    const auto parsed = std::from_chars(p, end, v, hexadecimal ? std::chars_format::hex : std::chars_format::general);
    if (parsed.ec != std::errc() || parsed.ptr != end || !std::isfinite(v)) return Text();
    if (std::fabs(v) < DBL_MIN && !IsExact(v, p, end, hexadecimal)) return Text();
    return Float(negative ? -v : v);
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
        return TypeExactly(number, end);
    return Float(negative ? -v : v);
}

} // namespace

FieldValue TypeField(std::string_view text)
{
    // Powers of ten a double holds exactly.
    static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                         1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    // Most texts show it at their first byte, which no number starts with.
    if (text.empty() || !CanStartNumber(text[0])) return Text();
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

    if (*digits == '0' && digits + 1 < end && (digits[1] | 0x20) == 'x') return TypeExactly(number, end);
    // Infinity and NaN forms are never finite, so they stay text without a look.
    const bool wholeDigits = p > digits;
    std::ptrdiff_t fractionLength = 0; // wider than long where long has 32 bits (Windows)
    if (*p == '.') {
        const char* fraction = ++p;
        p = ReadDigits(p, end, mantissa);
        fractionLength = p - fraction;
    }
    if (!wholeDigits && fractionLength == 0) return Text();
    long exponent = 0;
    if (p < end && (*p | 0x20) == 'e') {
        ++p;
        exponent = ReadExponent(p, end);
        // An exponent needs a digit: the last byte read is one, not the sign or the letter.
        if (!IsDigit(p[-1])) return Text();
    }
    if (p != end) return Text();

    if (mantissa.significant == 0) return Float(negative ? -0.0 : 0.0);
    // The common case, at a fraction of a general parser's cost: at most 15
    // significant digits and a power of ten up to 22 are both exact in a
    // double, so one multiplication or division gives the correctly rounded
    // value, far from overflow and underflow.
    const std::ptrdiff_t scale = exponent - fractionLength;
    if (mantissa.significant <= 15 && scale >= -22 && scale <= 22) {
        const auto m = static_cast<double>(mantissa.value);
        const double v = scale < 0 ? m / kPowers[-scale] : m * kPowers[scale];
        FieldValue f = Float(negative ? -v : v);
        f.shortest = {mantissa.value, static_cast<int>(scale)};
        for (; f.shortest.significand % 10 == 0; f.shortest.significand /= 10) ++f.shortest.exponent;
        return f;
    }
    return TypeGeneralDecimal(negative, number, digits, end);
}

namespace {

// The digits of a JSON number's text: the first of them, then any more.
const char* SkipJsonDigits(const char* p, const char* end)
{
    if (p == end || !IsDigit(*p)) return nullptr;
    while (p < end && IsDigit(*p)) ++p;
    return p;
}

// For a decimal without an exponent, digits before and after its point
// (`whole` to `point`, and on to `end`), whether it is written as it
// stands, when its layout alone decides: a text of up to 15 significant
// digits is the shortest text of its double (which tells apart all such
// texts), so it is written as it stands when it is laid out as numbers are
// written. Nothing when it has more digits.
std::optional<bool> IsExactPlainDecimal(const char* whole, const char* point, const char* end)
{
    const std::string_view fraction(point + 1, static_cast<std::size_t>(end - point - 1));
    const std::size_t lastNonZero = fraction.find_last_not_of('0');
    // A whole number has the fraction ".0", and below 10^15 no exponent.
    if (lastNonZero == std::string_view::npos) return fraction.size() == 1 && point - whole <= 15;
    if (lastNonZero + 1 != fraction.size()) return false;
    if (*whole != '0') {
        if (point - whole + fraction.size() > 15) return std::nullopt;
        return true;
    }
    // Below 1, the first significant digit within four places of the point.
    const std::size_t zeros = fraction.find_first_not_of('0');
    if (zeros > 3) return false;
    if (fraction.size() - zeros > 15) return std::nullopt;
    return true;
}

} // namespace

bool IsExactNumber(std::string_view text)
{
    static constexpr std::string_view kLargestExact = "9007199254740992"; // 2^53
    const char* p = text.data();
    const char* const end = p + text.size();
    if (p < end && *p == '-') ++p;
    const char* const digits = p;
    if (p < end && *p == '0') {
        ++p;
    } else if (!(p = SkipJsonDigits(p, end))) {
        return false;
    }
    if (p == end) {
        // An integer; "-0" is written 0.
        const auto length = static_cast<std::size_t>(end - digits);
        if (text == "-0") return false;
        return length < kLargestExact.size() ||
               (length == kLargestExact.size() && std::string_view(digits, length) <= kLargestExact);
    }
    const char* const wholeEnd = p;
    if (*p == '.' && !(p = SkipJsonDigits(p + 1, end))) return false;
    if (p == end && wholeEnd < end) {
        const std::optional<bool> plain = IsExactPlainDecimal(digits, wholeEnd, end);
        if (plain) return *plain;
    }
    if (p < end && (*p | 0x20) == 'e') {
        ++p;
        if (p < end && (*p == '+' || *p == '-')) ++p;
        if (!(p = SkipJsonDigits(p, end))) return false;
    }
    if (p != end) return false;
    const FieldValue value = TypeField(text);
    if (value.kind != FieldValue::Kind::Float) return false;
    char written[kFloatTextRoom];
    const char* const writtenEnd = FloatText(value.number, written, value.shortest);
    return std::string_view(written, static_cast<std::size_t>(writtenEnd - written)) == text;
}
