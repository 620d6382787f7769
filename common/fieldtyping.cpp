#include "fieldtyping.h"

#include "jsonwriter.h"
#include "swar.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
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

// Up to eight bytes of the text at `p`, `size` of them there, the first in
// the lowest byte and zeros past the end: loads that never cross it.
std::uint64_t LoadUpTo8(const char* p, std::size_t size)
{
    std::uint64_t word = 0;
    if (size >= 8) {
        std::memcpy(&word, p, 8);
        return word;
    }
    if (size >= 4) {
        std::uint32_t low, high;
        std::memcpy(&low, p, 4);
        std::memcpy(&high, p + size - 4, 4);
        // The bytes both loads hold are the same: or-ing them changes nothing.
        return low | static_cast<std::uint64_t>(high) << (8 * (size - 4));
    }
    if (size == 0) return 0;
    const auto byte = [p](std::size_t i) { return static_cast<std::uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i); };
    return byte(0) | byte(size / 2) | byte(size - 1);
}

// How many of the word's bytes, from the lowest, are decimal digits.
unsigned LeadingDigits(std::uint64_t word)
{
    const std::uint64_t aboveNine = ((word & ~swar::kHighBits) + swar::kOnes * (0x80 - ':')) | word;
    const std::uint64_t nonDigits = (aboveNine & swar::kHighBits) | swar::BytesBelow(word, '0');
    return nonDigits ? swar::FirstHit(nonDigits) : 8;
}

// The value of the first `count` (1 to 8) bytes of the word, decimal digits
// with the first in the lowest byte, all eight converted at once.
std::uint64_t DigitsValue(std::uint64_t word, unsigned count)
{
    // Shifting the digits to the top makes the bytes below them leading zeros.
    std::uint64_t v = (word - swar::kOnes * '0') << (8 * (8 - count));
    v = v * 10 + (v >> 8);
    constexpr std::uint64_t kPairs = 0x000000FF000000FFULL;
    return ((v & kPairs) * (100 + (1000000ULL << 32)) + ((v >> 16 & kPairs) * (1 + (10000ULL << 32)))) >> 32;
}

// Powers of ten a double holds exactly.
constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                              1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The float `value` (at most 15 digits, not 0) times 10^`scale` (-22 to 22):
// both are exact in a double, so one multiplication or division gives the
// correctly rounded value, far from overflow and underflow; its shortest
// digits are the value's without the zeros at its end.
FieldValue ExactFloat(bool negative, std::uint64_t value, int scale)
{
    const auto m = static_cast<double>(value);
    const double v = scale < 0 ? m / kPowers[-scale] : m * kPowers[scale];
    FieldValue f = Float(negative ? -v : v);
    f.shortest = {value, scale};
    for (; f.shortest.significand % 10 == 0; f.shortest.significand /= 10) ++f.shortest.exponent;
    return f;
}

// 10^n as integers.
constexpr std::uint64_t kTens[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000,
                                   1000000000, 10000000000, 100000000000, 1000000000000, 10000000000000,
                                   100000000000000, 1000000000000000, 10000000000000000};

// The digits of a number's significand, eight at a time, and the point
// among them if there is one: `p` ends past them at the first byte that is
// neither, or once more than 15 digits are read.
struct Significand {
    std::uint64_t value = 0;
    unsigned digits = 0;
    unsigned whole = 0; // the digits before the point
    bool point = false;
};

const char* ReadSignificand(const char* p, const char* end, Significand& s)
{
    for (;;) {
        const std::uint64_t word = LoadUpTo8(p, std::min<std::size_t>(static_cast<std::size_t>(end - p), 8));
        const unsigned digits = LeadingDigits(word);
        if (digits > 0) {
            s.value = s.value * kTens[digits] + DigitsValue(word, digits);
            s.digits += digits;
            p += digits;
            if (s.digits > 15) return p;
            if (digits == 8) continue;
        }
        if (s.point || p == end || *p != '.') break;
        s.point = true;
        s.whole = s.digits;
        ++p;
    }
    if (!s.point) s.whole = s.digits;
    return p;
}

// An exponent of one to three digits after its letter, with its sign if it
// has one; false for any other.
bool ReadShortExponent(const char*& p, const char* end, int& exponent, unsigned& digits)
{
    const bool negative = p < end && *p == '-';
    if (p < end && (*p == '+' || *p == '-')) ++p;
    for (; p < end && IsDigit(*p) && digits < 3; ++p, ++digits) exponent = exponent * 10 + (*p - '0');
    if (digits == 0 || (p < end && IsDigit(*p))) return false;
    if (negative) exponent = -exponent;
    return true;
}

// Whether the JSON text of a float with a point and no exponent is the
// text itself: the whole part without a leading zero, or "0" and the first
// significant digit within four places of the point, and no zero at the end
// but in a whole number's ".0". `value` is the digits' value, `last` the last
// byte of the text.
bool IsSpelledAsPlainDecimal(char firstDigit, unsigned whole, unsigned fraction, std::uint64_t value, char last)
{
    if (firstDigit != '0') return last != '0' || fraction == 1;
    return whole == 1 && last != '0' && (fraction < 4 || value >= kTens[fraction - 4]);
}

// Whether the JSON text of a float written with an exponent is the text
// itself: one digit before any point, not a zero, none at the end of the
// fraction, a small "e", a signed exponent of two digits, and a value beyond
// those that are written plainly.
bool IsSpelledAsExponent(const char* digits, unsigned whole, const char* letter, int exponent, unsigned exponentDigits)
{
    return whole == 1 && digits[0] != '0' && letter[-1] != '0' && letter[0] == 'e' &&
           (letter[1] == '+' || letter[1] == '-') && exponentDigits == 2 && (exponent >= 15 || exponent <= -5);
}

// The common shapes of a number, typed in one pass: an optional minus sign,
// digits, a point and digits, an exponent, at most 15 digits, a power of ten
// a double holds exactly. Nothing for any other shape, which the general
// code below types: white space, a plus sign, hexadecimal, ".5" or "5.", a
// zero value, long digits, large exponents. Texts that no shape continues
// (a date) are text here already. False: another shape.
bool TypeCommonNumber(const char* p, const char* end, FieldValue& f)
{
    const bool negative = *p == '-';
    if (negative) ++p;
    const char* const digits = p;
    Significand significand;
    p = ReadSignificand(p, end, significand);
    const std::uint64_t value = significand.value;
    const unsigned whole = significand.whole;
    // ".5", "5." and more than 15 digits are for the general code.
    if (whole == 0 || significand.digits > 15 || (significand.point && significand.digits == whole))
        return false;
    if (p == end && !significand.point) {
        // Up to 15 digits the value is exact both in 64 bits and in a double.
        if (value <= (negative ? 2147483648ULL : 2147483647ULL)) {
            f = Integer(negative ? -static_cast<long>(value) : static_cast<long>(value));
            // "007" and "-0" are written 7 and 0.
            if (digits[0] != '0' || (whole == 1 && !negative)) f.spelling = FieldValue::Spelling::AsText;
            return true;
        }
        const auto v = static_cast<double>(value);
        f = Float(negative ? -v : v);
        if (digits[0] != '0') f.spelling = FieldValue::Spelling::AsTextPointZero;
        return true;
    }
    const unsigned fraction = significand.digits - whole;
    const char* const letter = p;
    int exponent = 0;
    unsigned exponentDigits = 0;
    if (p < end && (*p | 0x20) == 'e') {
        ++p;
        if (!ReadShortExponent(p, end, exponent, exponentDigits)) return false;
    }
    if (p != end) {
        // Hexadecimal digits after "0x" are for the general code.
        if ((*p | 0x20) == 'x') return false;
        f = Text();
        return true;
    }
    const int scale = exponent - static_cast<int>(fraction);
    if (value == 0 || scale < -22 || scale > 22) return false;
    f = ExactFloat(negative, value, scale);
    const bool asText = letter == end ? IsSpelledAsPlainDecimal(digits[0], whole, fraction, value, end[-1])
                                      : IsSpelledAsExponent(digits, whole, letter, exponent, exponentDigits);
    if (asText) f.spelling = FieldValue::Spelling::AsText;
    return true;
}

} // namespace

FieldValue TypeNumberText(std::string_view text)
{
    const char* p = text.data();
    const char* const end = p + text.size();
    FieldValue common;
    if (TypeCommonNumber(p, end, common)) return common;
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
    // The common case, at a fraction of a general parser's cost.
    const std::ptrdiff_t scale = exponent - fractionLength;
    if (mantissa.significant <= 15 && scale >= -22 && scale <= 22)
        return ExactFloat(negative, mantissa.value, static_cast<int>(scale));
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
    if (value.spelling == FieldValue::Spelling::AsText) return true;
    char written[kFloatTextRoom];
    const char* const writtenEnd = FloatText(value.number, written, value.shortest);
    return std::string_view(written, static_cast<std::size_t>(writtenEnd - written)) == text;
}
