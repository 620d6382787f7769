// Typing fields: integers, floats and text, by the C library's rules.

#include "fieldtyping.h"

#include "support/typingreference.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <cstring>
#include <random>
#include <string>

#ifndef _WIN32
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

using Kind = FieldValue::Kind;

struct TypingCase {
    std::string text;
    Kind kind;
    double value; // the integer or floating-point value; unused for text
};

void PrintTo(const TypingCase& c, std::ostream* os)
{
    *os << ::testing::PrintToString(c.text);
}

class Typing : public ::testing::TestWithParam<TypingCase> {};

TEST_P(Typing, FollowsTheCLibraryRules)
{
    const FieldValue v = TypeField(GetParam().text);
    ASSERT_EQ(v.kind, GetParam().kind) << ::testing::PrintToString(GetParam().text);
    if (v.kind == Kind::Integer) {
        EXPECT_EQ(v.integer, static_cast<long>(GetParam().value));
    } else if (v.kind == Kind::Float) {
        EXPECT_EQ(v.number, GetParam().value);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Typing,
    ::testing::Values(
        // integers: white space and sign in front, 32-bit range
        TypingCase{"42", Kind::Integer, 42}, TypingCase{"-7", Kind::Integer, -7}, TypingCase{"+5", Kind::Integer, 5},
        TypingCase{"007", Kind::Integer, 7}, TypingCase{" \t12", Kind::Integer, 12},
        TypingCase{"\n\v\f\r7", Kind::Integer, 7}, TypingCase{"-0", Kind::Integer, 0},
        TypingCase{"000000000000000000001", Kind::Integer, 1}, TypingCase{"2147483647", Kind::Integer, 2147483647},
        TypingCase{"-2147483648", Kind::Integer, -2147483648.0},
        // beyond 32 bits an integer is a float while a double holds it exactly
        TypingCase{"2147483648", Kind::Float, 2147483648.0}, TypingCase{"-2147483649", Kind::Float, -2147483649.0},
        TypingCase{"9007199254740992", Kind::Float, 9007199254740992.0},
        TypingCase{"9007199254740993", Kind::Text, 0}, TypingCase{"12345678901234567890", Kind::Text, 0},
        TypingCase{"100000000000000000000000", Kind::Text, 0},
        // floating-point forms, hexadecimal included
        TypingCase{"1.5", Kind::Float, 1.5}, TypingCase{"1e3", Kind::Float, 1000}, TypingCase{".5", Kind::Float, 0.5},
        TypingCase{"5.", Kind::Float, 5}, TypingCase{" -1.25E-2", Kind::Float, -0.0125},
        TypingCase{"0x10", Kind::Float, 16}, TypingCase{"0x1p3", Kind::Float, 8}, TypingCase{"0e-999", Kind::Float, 0},
        TypingCase{"1.7976931348623157e308", Kind::Float, 1.7976931348623157e308},
        TypingCase{"2.2250738585072014e-308", Kind::Float, 2.2250738585072014e-308},
        TypingCase{"0x1p-1074", Kind::Float, 4.9406564584124654e-324},
        TypingCase{"-0x1p-1074", Kind::Float, -4.9406564584124654e-324}, TypingCase{"0X1P3", Kind::Float, 8},
        TypingCase{"+0x10", Kind::Float, 16}, TypingCase{" -0x.8", Kind::Float, -0.5},
        TypingCase{"0x1.0000000000001p-1022", Kind::Float, 0x1.0000000000001p-1022},
        // rounded up to the smallest normal double: no range error
        TypingCase{"0x0.fffffffffffffffp-1022", Kind::Float, 0x1p-1022},
        // overflow, underflow and values that are not finite stay text
        TypingCase{"1e999", Kind::Text, 0}, TypingCase{"1.7976931348623159e308", Kind::Text, 0},
        TypingCase{"1e-310", Kind::Text, 0}, TypingCase{"1e-400", Kind::Text, 0},
        TypingCase{"0x1.8p-1074", Kind::Text, 0}, TypingCase{"0x1p-1075", Kind::Text, 0},
        TypingCase{"2.2250738585072011e-308", Kind::Text, 0}, TypingCase{"0x7b29be7cc2486ap-1077", Kind::Text, 0},
        TypingCase{"inf", Kind::Text, 0}, TypingCase{"-Infinity", Kind::Text, 0}, TypingCase{"NaN", Kind::Text, 0},
        TypingCase{"nan(123)", Kind::Text, 0}, TypingCase{"Nan", Kind::Text, 0},
        // anything not wholly a number
        TypingCase{"", Kind::Text, 0}, TypingCase{"12 ", Kind::Text, 0}, TypingCase{"\"42\"", Kind::Text, 0},
        TypingCase{"true", Kind::Text, 0}, TypingCase{"1e", Kind::Text, 0}, TypingCase{"1e+", Kind::Text, 0},
        TypingCase{".", Kind::Text, 0}, TypingCase{"-", Kind::Text, 0}, TypingCase{"1_000", Kind::Text, 0},
        TypingCase{"0x", Kind::Text, 0}, TypingCase{"0x-1", Kind::Text, 0}, TypingCase{"+-1", Kind::Text, 0},
        TypingCase{"0x1p+-3", Kind::Text, 0}, TypingCase{std::string("12\0", 3), Kind::Text, 0},
        TypingCase{"\xC2\xA0" "1", Kind::Text, 0},
        // the common shapes, read eight digits at a time, and their near misses
        TypingCase{"431726300631", Kind::Float, 431726300631.0}, TypingCase{"-162501", Kind::Integer, -162501},
        TypingCase{"-819.79951", Kind::Float, -819.79951}, TypingCase{"1.178e-07", Kind::Float, 1.178e-07},
        TypingCase{"123456789012345", Kind::Float, 123456789012345.0},
        TypingCase{"1234567890123456", Kind::Float, 1234567890123456.0},
        TypingCase{"12345678.12345678", Kind::Float, 12345678.12345678}, TypingCase{"1e5", Kind::Float, 1e5},
        TypingCase{"1E+05", Kind::Float, 1e5}, TypingCase{"1e0005", Kind::Float, 1e5},
        TypingCase{"1.5e-22", Kind::Float, 1.5e-22}, TypingCase{"0.0", Kind::Float, 0}, TypingCase{" 5", Kind::Integer, 5},
        TypingCase{"1.", Kind::Float, 1}, TypingCase{"00.5", Kind::Float, 0.5}, TypingCase{"2026-01-27", Kind::Text, 0},
        TypingCase{"1.2.3", Kind::Text, 0}, TypingCase{"1e5x", Kind::Text, 0}, TypingCase{"12345678x", Kind::Text, 0},
        // exponents of one to three digits, and two that end the text or do not
        TypingCase{"1e-7", Kind::Float, 1e-7}, TypingCase{"9.999e+22", Kind::Float, 9.999e+22},
        TypingCase{"-2.407696e+08", Kind::Float, -2.407696e+08}, TypingCase{"1e05", Kind::Float, 1e5},
        TypingCase{"1e-023", Kind::Float, 1e-23}, TypingCase{"5e-99", Kind::Float, 5e-99},
        TypingCase{"1e+99", Kind::Float, 1e99}, TypingCase{"1e-0x", Kind::Text, 0}, TypingCase{"1e+0.", Kind::Text, 0},
        TypingCase{"1e+:0", Kind::Text, 0}, TypingCase{"1e+0/", Kind::Text, 0}));

// A number's text in the common shapes and near them: a sign, digits, a
// point and digits, an exponent, each part long or short.
std::string NumberShapedText(std::mt19937& random)
{
    const auto digits = [&](std::size_t most) {
        std::string d(random() % (most + 1), '0');
        for (char& c : d) c = static_cast<char>('0' + (random() % 3 == 0 ? 0 : random() % 10));
        return d;
    };
    std::string text = random() % 3 == 0 ? "-" : random() % 20 == 0 ? "+" : "";
    text += digits(17);
    if (random() % 2) text += '.' + digits(17);
    if (random() % 2) {
        text += random() % 4 ? 'e' : 'E';
        const auto sign = random() % 3;
        if (sign) text += sign == 1 ? '+' : '-';
        text += digits(4);
    }
    return text;
}

// The tests from here to the next #endif need Linux: an anonymous file
// mapped many times over, and glibc's strtod as the reference.
#ifndef _WIN32
// `size` bytes that are all `byte`, made of one mebibyte mapped again and
// again: a field longer than any int can count, for the memory of one chunk.
class RepeatedBytes {
public:
    RepeatedBytes(std::size_t size, char byte) : m_size(size)
    {
        const std::size_t chunk = 1 << 20;
        m_mapped = (size + chunk - 1) / chunk * chunk;
        const int fd = memfd_create("field", 0);
        const std::string bytes(chunk, byte);
        if (fd < 0 || write(fd, bytes.data(), chunk) != static_cast<ssize_t>(chunk)) return;
        void* base = mmap(nullptr, m_mapped, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (base != MAP_FAILED) m_base = static_cast<char*>(base);
        for (std::size_t at = 0; m_base && at < m_mapped; at += chunk)
            if (mmap(m_base + at, chunk, PROT_READ, MAP_SHARED | MAP_FIXED, fd, 0) == MAP_FAILED) Unmap();
        close(fd);
    }
    ~RepeatedBytes() { Unmap(); }
    bool Ok() const { return m_base != nullptr; }
    std::string_view View() const { return std::string_view(m_base, m_size); }

private:
    void Unmap()
    {
        if (m_base) munmap(m_base, m_mapped);
        m_base = nullptr;
    }
    char* m_base = nullptr;
    std::size_t m_size;
    std::size_t m_mapped = 0;
};

TEST(Typing, MoreDigitsThanAnIntCountsStayText)
{
    const RepeatedBytes ones((std::size_t{1} << 31) + 1, '1');
    ASSERT_TRUE(ones.Ok());
    EXPECT_EQ(TypeField(ones.View()).kind, Kind::Text);
}

TEST(TypingAgainstCLibrary, AgreesOnGeneratedTexts)
{
    std::mt19937 random(42);
    // Short texts of every kind, and long runs of digits read eight at a time.
    const std::pair<std::string, unsigned> generators[] = {{"0123456789000111+-..eEeExXpP \tinfaINFA", 12},
                                                          {"01234567890123456789000-.e", 40}};
    for (int i = 0; i < 300000; ++i) {
        const auto& [alphabet, longest] = generators[i % 2];
        std::string text(random() % longest, ' ');
        for (char& c : text) c = alphabet[random() % alphabet.size()];
        const FieldValue expected = ReferenceType(text), actual = TypeField(text);
        ASSERT_EQ(actual.kind, expected.kind) << ::testing::PrintToString(text);
        if (actual.kind == Kind::Integer) {
            ASSERT_EQ(actual.integer, expected.integer) << text;
        } else if (actual.kind == Kind::Float) {
            ASSERT_EQ(std::memcmp(&actual.number, &expected.number, sizeof(double)), 0) << text;
        }
    }
}

TEST(TypingAgainstCLibrary, AgreesOnNumberShapedTexts)
{
    std::mt19937 random(5);
    for (int i = 0; i < 300000; ++i) {
        const std::string text = NumberShapedText(random);
        const FieldValue expected = ReferenceType(text), actual = TypeField(text);
        ASSERT_EQ(actual.kind, expected.kind) << text;
        if (actual.kind == Kind::Integer) {
            ASSERT_EQ(actual.integer, expected.integer) << text;
        } else if (actual.kind == Kind::Float) {
            ASSERT_EQ(std::memcmp(&actual.number, &expected.number, sizeof(double)), 0) << text;
        }
    }
}

// Where rounding and range errors happen: subnormal results, and results
// that round to the smallest normal double or past the largest. Hexadecimal
// texts keep to 52 bits: with more, glibc's strtod drops the first bit it
// rounds off when the result is subnormal, and misses the range error of an
// inexact result (0x7b29be7cc2486ap-1077), which the typing reports.
TEST(TypingAgainstCLibrary, AgreesNearTheLimits)
{
    std::mt19937 random(7);
    const std::string hexDigits = "0123456789abcdef", decimalDigits = "0123456789";
    for (int i = 0; i < 100000; ++i) {
        const bool hex = random() % 2 == 0;
        const std::string& alphabet = hex ? hexDigits : decimalDigits;
        std::string text = hex ? "0x" : "";
        const auto length = 1 + random() % (hex ? 13 : 20), point = random() % (length + 1);
        for (unsigned j = 0; j < length; ++j) {
            if (j == point) text += '.';
            text += alphabet[random() % alphabet.size()];
        }
        const bool high = random() % 4 == 0;
        const int exponent = hex ? (high ? 1000 + static_cast<int>(random() % 30) : -1140 + static_cast<int>(random() % 130))
                                 : (high ? 290 + static_cast<int>(random() % 30) : -345 + static_cast<int>(random() % 50));
        text += (hex ? "p" : "e") + std::to_string(exponent);
        const FieldValue expected = ReferenceType(text), actual = TypeField(text);
        ASSERT_EQ(actual.kind, expected.kind) << text;
        if (actual.kind == Kind::Float) {
            ASSERT_EQ(std::memcmp(&actual.number, &expected.number, sizeof(double)), 0) << text;
        }
    }
}
#endif

} // namespace

namespace {

// What the writer makes of a typed number, from its value.
std::string ComputedJson(const FieldValue& value)
{
    if (value.kind == Kind::Integer) return std::to_string(value.integer);
    char text[kFloatTextRoom];
    return std::string(text, FloatText(value.number, text, value.shortest));
}

// Where the typing says a number's JSON text is the field's text (and ".0"),
// the value gives that text; the common shapes are seen to be so.
TEST(Typing, SpellsAsTheTextOnlyWhatTheValueWrites)
{
    using Spelling = FieldValue::Spelling;
    const std::pair<std::string, Spelling> cases[] = {
        {"-162501", Spelling::AsText}, {"0", Spelling::AsText}, {"431726300631", Spelling::AsTextPointZero},
        {"-819.79951", Spelling::AsText}, {"100.0", Spelling::AsText}, {"0.0001", Spelling::AsText},
        {"1.178e-07", Spelling::AsText}, {"-1e+20", Spelling::AsText}, {"007", Spelling::Computed},
        {"-0", Spelling::Computed}, {"+5", Spelling::Computed}, {"1.50", Spelling::Computed},
        {"0.00001", Spelling::Computed}, {"1E-07", Spelling::Computed}, {"1e-7", Spelling::Computed},
        {"1e+05", Spelling::Computed}, {"1.0e+20", Spelling::Computed}, {"12e+20", Spelling::Computed}};
    for (const auto& [text, spelling] : cases) EXPECT_EQ(TypeField(text).spelling, spelling) << text;

    std::mt19937 random(13);
    for (int i = 0; i < 300000; ++i) {
        const std::string text = NumberShapedText(random);
        const FieldValue value = TypeField(text);
        if (value.spelling == Spelling::AsText) {
            ASSERT_EQ(ComputedJson(value), text);
        } else if (value.spelling == Spelling::AsTextPointZero) {
            ASSERT_EQ(ComputedJson(value), text + ".0");
        }
    }
}

// Exact typing keeps a field a number only where writing its text as it
// stands writes that number's JSON text.
TEST(ExactTyping, ANumberOnlyWhereItsJsonTextIsTheField)
{
    const std::vector<std::string> numbers{"42", "-7", "0", "2147483648", "-9007199254740992", "9007199254740992",
                                           "1.5", "3.14159", "-0.5", "0.0", "-0.0", "100.0", "0.0001", "1e-05",
                                           "1.5e-07", "1e+23", "123456789012345.6", "1e+15", "0.92873", "2147483648.0",
                                           "1.7976931348623157e+308"};
    const std::vector<std::string> texts{"007", "+5", " 12", "12 ", "1e3", "1E+23", "1.50", "1.", ".5", "-0", "00",
                                         "9007199254740993", "12345678901234567890", "0x10", "1e23", "1e+023",
                                         "0.00001", "1000000000000000.0", "1e+14", "\"42\"",
                                         "1.0e+23", "0.1e1", "inf", "NaN", "-", "", "1e400", "1e-400",
                                         // the value of 1e+23, in more digits than the shortest
                                         "9.999999999999999e+22",
                                         // subnormal, not exactly the value its text gives
                                         "5e-324"};
    for (const std::string& number : numbers) {
        EXPECT_TRUE(IsExactNumber(number)) << number;
        // What the standard typing makes of it reads back the same.
        const FieldValue standard = TypeField(number);
        if (number.find_first_of(".e") != std::string::npos) {
            ASSERT_EQ(standard.kind, Kind::Float) << number;
            EXPECT_EQ(nlohmann::json::parse(number).get<double>(), standard.number) << number;
        }
    }
    for (const std::string& text : texts) EXPECT_FALSE(IsExactNumber(text)) << text;
}

// The significant digits of a number's text, without sign, point, exponent
// or the zeros that lead or trail.
std::string SignificantDigits(std::string_view text)
{
    std::string digits;
    for (const char c : text.substr(0, text.find('e')))
        if (c >= '0' && c <= '9' && (c != '0' || !digits.empty())) digits += c;
    digits.erase(digits.find_last_not_of('0') + 1);
    return digits;
}

// The JSON library lays out numbers as the writer does, from digits that are
// mostly the shortest: where they are, its text is an exact number; where
// they are longer, it is not. Over random doubles and decimal texts of 1 to
// 17 digits, in plain and exponent form (subnormal values left out: their
// texts are rarely the exact value, which the typing asks of them).
TEST(ExactTyping, AgreesWithTheJsonLibraryLayout)
{
    std::mt19937_64 random(3);
    for (int i = 0; i < 200000; ++i) {
        double value;
        if (i % 2 == 0) {
            const std::uint64_t bits = random();
            std::memcpy(&value, &bits, sizeof value);
        } else {
            const std::string text = std::to_string(random() % 100000000000000000ULL).substr(0, 1 + random() % 17) +
                                     "e" + std::to_string(static_cast<int>(random() % 40) - 20);
            value = std::strtod(text.c_str(), nullptr);
        }
        if (!std::isfinite(value) || std::fabs(value) < 2.2250738585072014e-308) continue;
        const std::string json = nlohmann::json(value).dump();
        char shortest[64];
        const auto end = std::to_chars(shortest, shortest + sizeof shortest, value, std::chars_format::scientific).ptr;
        const bool shortestDigits = SignificantDigits(json) == SignificantDigits(std::string_view(shortest, end - shortest));
        ASSERT_EQ(IsExactNumber(json), shortestDigits) << json;
    }
}

} // namespace
