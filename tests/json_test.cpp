// Typing fields and writing the JSON document.

#include "csvstore.h"
#include "fieldtyping.h"
#include "jsonwriter.h"

#include "support/coretest.h"
#include "support/typingreference.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>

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
        TypingCase{"007", Kind::Integer, 7}, TypingCase{" \t12", Kind::Integer, 12}, TypingCase{"-0", Kind::Integer, 0},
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
        TypingCase{"\xC2\xA0" "1", Kind::Text, 0}));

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

class StringSink : public JsonSink {
public:
    bool Write(const char* data, std::size_t size) override
    {
        bytes.append(data, size);
        return true;
    }
    std::string bytes;
};

// Writer blocks for tests that make thousands of writers: the default
// megabyte each makes them slow under AddressSanitizer.
constexpr std::size_t kSmallBlock = 4096;

std::string Written(const CSVStore& store, const wxString& arrayName, int indent)
{
    StringSink sink;
    JsonWriter writer(sink, indent, kSmallBlock);
    EXPECT_TRUE(store.WriteJSON(writer, arrayName));
    EXPECT_TRUE(writer.Finish());
    return sink.bytes;
}

// Enclosing quotes dropped, a doubled quote inside quotes kept once.
std::string Unquoted(std::string_view raw)
{
    std::string out;
    bool inQuotes = false;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '"') {
            out += raw[i];
        } else {
            if (!inQuotes && i > 0 && raw[i - 1] == '"') out += '"';
            inQuotes = !inQuotes;
        }
    }
    return out;
}

TEST(Unquoting, DropsEnclosingQuotesAndHalvesDoubledOnes)
{
    const std::vector<std::pair<std::string, std::string>> cases{
        {"\"He said \"\"hi\"\"\"", R"("He said \"hi\"")"}, {"\"\"\"\"", R"("\"")"}, {"\"x,y\"", R"("x,y")"},
        {"a\"b", R"("ab")"}, {"\"\"", R"("")"}, {"plain\\", R"("plain\\")"}, {"\"a\nb\"", R"("a\nb")"}};
    for (const auto& [raw, json] : cases) {
        StringSink sink;
        JsonWriter writer(sink, -1);
        writer.UnquotedString(raw);
        ASSERT_TRUE(writer.Finish());
        EXPECT_EQ(sink.bytes, json) << raw;
        EXPECT_EQ(nlohmann::json::parse(json).get<std::string>(), Unquoted(raw)) << raw;
    }
}

std::string ShortestReference(double value);

// The document the rows describe, built as a JSON library value. A float
// stands there as a mark and its index in `floats`, its text by
// ShortestReference: the library's own digits are sometimes longer.
const std::string kFloatMark = "\xEE\x80\x80";

std::string FloatMark(double value, std::vector<std::string>& floats)
{
    floats.push_back(ShortestReference(value));
    return kFloatMark + std::to_string(floats.size() - 1);
}

nlohmann::json ReferenceDocument(const CSVStore& store, const std::string& arrayName, std::vector<std::string>& floats)
{
    const bool useHeader = !store.Header().Empty();
    const Rows fields = RowsOf(store);
    std::size_t widest = 0;
    for (const auto& row : fields) widest = std::max(widest, row.size());
    const ColumnNames names = store.Header().WidenedTo(widest);
    nlohmann::json rows = nlohmann::json::array();
    for (const auto& fieldsOfRow : fields) {
        nlohmann::json row = useHeader ? nlohmann::json::object() : nlohmann::json::array();
        for (std::size_t f = 0; f < fieldsOfRow.size(); ++f) {
            const FieldValue v = TypeField(fieldsOfRow[f]);
            const nlohmann::json value = v.kind == Kind::Integer ? nlohmann::json(v.integer)
                                         : v.kind == Kind::Float ? nlohmann::json(FloatMark(v.number, floats))
                                                                 : nlohmann::json(Unquoted(fieldsOfRow[f]));
            if (useHeader)
                row[std::string(names[f])] = value;
            else
                row.push_back(value);
        }
        rows.push_back(row);
    }
    if (arrayName.empty()) return rows;
    return nlohmann::json{{arrayName, rows}};
}

// The JSON library's bytes for the document, each float's mark replaced by its text.
std::string ReferenceText(const CSVStore& store, const std::string& arrayName, int indent)
{
    std::vector<std::string> floats;
    const std::string marked = ReferenceDocument(store, arrayName, floats).dump(indent);
    std::string text;
    const std::string open = '"' + kFloatMark;
    std::size_t from = 0;
    for (std::size_t at; (at = marked.find(open, from)) != std::string::npos;) {
        const std::size_t close = marked.find('"', at + 1);
        text.append(marked, from, at - from);
        text += floats[std::stoul(marked.substr(at + open.size(), close - at - open.size()))];
        from = close + 1;
    }
    return text.append(marked, from);
}

TEST(JsonOutput, MatchesTheJsonLibraryOnGeneratedStores)
{
    std::mt19937 random(7);
    const std::vector<std::string> pieces{"a", "Zed", "\xC3\xA9t\xC3\xA9", "\xF0\x9F\x98\x80", "\\", "/", "\t",
                                          "\x01", "\x7F", "\"", "\"\"", ",", ",", "\n", "\r\n", " ", "42",
                                          "-7", "1.5", "1e23", "0.1", "2147483648", "1e-5", "0x1p3", "4(1)"};
    for (int i = 0; i < 1500; ++i) {
        std::string text;
        for (auto n = random() % 40; n > 0; --n) text += pieces[random() % pieces.size()];
        CSVStore store;
        if (!store.ParseCSV(text, random() % 2)) continue;
        for (const char* arrayName : {"", "values", "a\"b"}) {
            for (int indent : {3, -1}) {
                const std::string expected = ReferenceText(store, arrayName, indent);
                ASSERT_EQ(Written(store, arrayName, indent), expected)
                    << ::testing::PrintToString(text) << " indent " << indent << " array " << arrayName;
            }
        }
    }
}

class JsonFromFile : public TempDirTest {};

// Pieces converted on several threads must join into the very bytes one
// thread writes, wherever the pieces are cut: inside a quoted field over
// several lines, between CR and LF, right after the byte-order mark. A file
// is read in pieces too, each read a little longer than its piece, and
// again longer where a row runs on past what was read.
TEST_F(JsonFromFile, ManyThreadsWriteWhatOneWrites)
{
    std::mt19937 random(11);
    const std::vector<std::string> pieces{"a", "\"", "\"\"", ",", ",", "\n", "\r\n", "\r", "\r\n\r\n", "42",
                                          "1.5", "x y", "\xC3\xA9", "\"q\r\nr\"", "5,6,7,8,9"};
    for (int i = 0; i < 300; ++i) {
        std::string text = random() % 4 == 0 ? "\xEF\xBB\xBF" : "";
        for (auto n = random() % 120; n > 0; --n) text += pieces[random() % pieces.size()];
        const bool header = random() % 2;
        CSVStore whole;
        if (!whole.ParseCSV(text, header)) continue;
        whole.SetThreads(1);
        const std::string expected = Written(whole, "", 3);
        WriteFile("in.csv", text);
        for (const std::size_t pieceBytes : {1, 2, 3, 7, 40}) {
            for (const unsigned threads : {1u, 3u}) {
                for (const bool fromFile : {false, true}) {
                    CSVStore store;
                    store.SetPieceBytes(pieceBytes);
                    store.SetThreads(threads);
                    ASSERT_TRUE(fromFile ? store.LoadCSVFile(Path("in.csv").string(), header)
                                         : store.ParseCSV(text, header));
                    ASSERT_EQ(Written(store, "", 3), expected)
                        << ::testing::PrintToString(text) << " piece bytes " << pieceBytes << " threads " << threads
                        << (fromFile ? " from the file" : "");
                }
            }
        }
    }
}

// The header line is read on until it ends, however many reads it takes,
// and a CR LF pair across two reads is one line end.
TEST_F(JsonFromFile, AHeaderLineLongerThanAReadIsTakenWhole)
{
    for (const std::size_t length : {127, 128, 129, 5000}) {
        std::string text;
        for (int n = 0; text.size() < length; ++n) text += (n ? "," : "") + std::to_string(n);
        text.resize(length);
        text += "\r\n1,2,3\r\n";
        CSVStore whole;
        ASSERT_TRUE(whole.ParseCSV(text, true));
        WriteFile("in.csv", text);
        CSVStore store;
        store.SetPieceBytes(1);
        ASSERT_TRUE(store.LoadCSVFile(Path("in.csv").string(), true));
        EXPECT_EQ(Written(store, "", 3), Written(whole, "", 3)) << length;
    }
}

// Number texts in every form, as the JSON library writes their values.
TEST(JsonOutput, NumberTextsInEveryForm)
{
    CSVStore store;
    ASSERT_TRUE(store.ParseCSV("007,-0,+5, 12,0,-5,2147483648,-0123456789012,123456789012345,1234567890123456,"
                               "-2147483649,00,9\n",
                               false));
    EXPECT_EQ(Written(store, "", -1), R"([[7,0,5,12,0,-5,2147483648.0,-123456789012.0,123456789012345.0,)"
                                      R"(1.234567890123456e+15,-2147483649.0,0,9]])");
    EXPECT_EQ(Written(store, "", -1), ReferenceText(store, "", -1));
}

TEST(JsonOutput, ObjectMembersInByteOrderWithExtraFieldsKept)
{
    CSVStore store;
    ASSERT_TRUE(store.ParseCSV("name,age,4\nBob,42\n1,2,3,x,y", true));
    EXPECT_EQ(Written(store, "", -1),
              R"j([{"age":42,"name":"Bob"},{"4":3,"4(1)":"x","5":"y","age":2,"name":1}])j");
}

TEST(JsonOutput, PrettyAndCompactLayout)
{
    CSVStore store;
    ASSERT_TRUE(store.ParseCSV("1,\"He said \"\"hi\"\"\",1e23\n\"2\",x\n", false));
    EXPECT_EQ(Written(store, "values", 3), "{\n"
                                           "   \"values\": [\n"
                                           "      [\n"
                                           "         1,\n"
                                           "         \"He said \\\"hi\\\"\",\n"
                                           "         1e+23\n"
                                           "      ],\n"
                                           "      [\n"
                                           "         \"2\",\n"
                                           "         \"x\"\n"
                                           "      ]\n"
                                           "   ]\n"
                                           "}");
    EXPECT_EQ(Written(store, "", -1), R"([[1,"He said \"hi\"",1e+23],["2","x"]])");
}

// Float digits: the shortest that read back to the value, by the C++
// library's own search, laid out as the JSON library lays out a number:
// plainly while the decimal exponent is from -4 to 14, a whole number with
// ".0", otherwise one digit before the point and an exponent of at least two
// digits.
std::string ShortestReference(double value)
{
    char buffer[64];
    const char* end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific).ptr;
    std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
    std::string sign;
    if (text[0] == '-') {
        sign = "-";
        text.remove_prefix(1);
    }
    const std::size_t e = text.find('e');
    std::string digits(text.substr(0, e));
    digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
    const int exponent = std::stoi(std::string(text.substr(e + 1)));
    const auto count = static_cast<int>(digits.size());
    if (exponent >= -4 && exponent <= 14) {
        const auto Zeros = [](int n) { return std::string(static_cast<std::size_t>(n), '0'); };
        if (count <= exponent + 1) return sign + digits + Zeros(exponent + 1 - count) + ".0";
        if (exponent >= 0) return sign + digits.insert(static_cast<std::size_t>(exponent + 1), ".");
        return sign + "0." + Zeros(-exponent - 1) + digits;
    }
    char power[8];
    std::snprintf(power, sizeof power, "e%+03d", exponent);
    return sign + digits.substr(0, 1) + (count > 1 ? "." + digits.substr(1) : "") + power;
}

std::string WrittenFloat(double value)
{
    StringSink sink;
    JsonWriter writer(sink, -1, kSmallBlock);
    writer.Float(value);
    EXPECT_TRUE(writer.Finish());
    return sink.bytes;
}

// Texts with the digits replaced: where the JSON library's digits are as
// short as ours, its layout must be ours.
std::string Shape(std::string text)
{
    for (char& c : text)
        if (c >= '0' && c <= '9') c = '#';
    return text;
}

// The C++ library's reading: correctly rounded on every system, where some C
// libraries' strtod is not.
double ReadBack(std::string_view text)
{
    double value = std::numeric_limits<double>::quiet_NaN();
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

::testing::AssertionResult IsShortest(double value)
{
    const std::string written = WrittenFloat(value), reference = ShortestReference(value);
    const std::string library = nlohmann::json(value).dump();
    if (written != reference)
        return ::testing::AssertionFailure() << "wrote " << written << ", the shortest is " << reference;
    if (ReadBack(written) != value) return ::testing::AssertionFailure() << written << " does not read back";
    if (written.size() > library.size() || (written.size() == library.size() && Shape(written) != Shape(library)))
        return ::testing::AssertionFailure() << "wrote " << written << ", the JSON library " << library;
    return ::testing::AssertionSuccess();
}

TEST(FloatDigits, ShortestThatReadBackInTheLibrarysLayout)
{
    for (const double v : {0.92873, 178.99512, 1e23, -0.0, 0.0, 1e15, 1e15 - 1, 999999999999999.5, 1e16, 1e-4, 1e-5,
                           1.5e-5, 0.1, 1.0 / 3, 5e-324, 2.2250738585072014e-308, 1.7976931348623157e308, 1e100,
                           123456789012345.6, 2147483648.0, -9007199254740992.0, 1e21, 0x1p63})
        EXPECT_TRUE(IsShortest(v));
    EXPECT_EQ(WrittenFloat(0.92873), "0.92873");
    EXPECT_EQ(WrittenFloat(-178.99512), "-178.99512");
    EXPECT_EQ(WrittenFloat(1.5e-5), "1.5e-05");
    EXPECT_EQ(WrittenFloat(1e100), "1e+100");
    EXPECT_EQ(WrittenFloat(-0.0), "-0.0");
}

TEST(FloatDigits, ShortestOnRandomDoubles)
{
    std::mt19937_64 random(5);
    for (int i = 0; i < 100000; ++i) {
        const std::uint64_t bits = random();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        if (std::isfinite(v)) {
            ASSERT_TRUE(IsShortest(v));
        }
        // Whole numbers, and whole numbers scaled down by a power of two.
        const auto whole = static_cast<double>(random() % 1000000000000000ULL);
        ASSERT_TRUE(IsShortest(random() % 2 ? whole : -whole));
        ASSERT_TRUE(IsShortest(whole / static_cast<double>(1ULL << (random() % 60))));
    }
}

// Decimal texts as a file holds them: 1 to 17 digits, the point anywhere,
// an exponent now and then.
TEST(FloatDigits, ShortestOnDecimalTexts)
{
    std::mt19937 random(9);
    for (int i = 0; i < 300000; ++i) {
        const auto length = 1 + random() % 17, point = random() % (length + 1);
        std::string text = random() % 2 ? "-" : "";
        for (unsigned j = 0; j < length; ++j) {
            if (j == point) text += '.';
            text += static_cast<char>('0' + random() % 10);
        }
        if (random() % 4 == 0) text += "e" + std::to_string(static_cast<int>(random() % 640) - 330);
        double v;
        if (std::from_chars(text.data(), text.data() + text.size(), v).ec == std::errc()) {
            ASSERT_TRUE(IsShortest(v));
        }
    }
}

} // namespace
