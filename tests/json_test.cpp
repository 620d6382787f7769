// Typing fields and writing the JSON document.

#include "csvstore.h"
#include "fieldtyping.h"
#include "jsonwriter.h"

#include "support/coretest.h"
#include "support/typingreference.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <cstring>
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

// The document the rows describe, built as a JSON library value.
nlohmann::json ReferenceDocument(const CSVStore& store, const std::string& arrayName)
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
                                         : v.kind == Kind::Float ? nlohmann::json(v.number)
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
                const std::string expected = ReferenceDocument(store, arrayName).dump(indent);
                ASSERT_EQ(Written(store, arrayName, indent), expected)
                    << ::testing::PrintToString(text) << " indent " << indent << " array " << arrayName;
            }
        }
    }
}

class JsonFromFile : public TempDirTest {};

// A way to read and write a file: its separator, its rows' shape and the
// document's layout.
struct OptionSet {
    char separator;
    RowShape shape;
    int indent;
};

// Whether `document` is JSON, or for JSON Lines a JSON value on each line.
bool IsValidJson(const std::string& document, int indent)
{
    if (indent != kJsonLines) return nlohmann::json::accept(document);
    if (document.empty() || document.back() != '\n') return false;
    for (std::size_t start = 0, end; start < document.size(); start = end + 1) {
        end = document.find('\n', start);
        if (!nlohmann::json::accept(document.substr(start, end - start))) return false;
    }
    return true;
}

// Pieces converted on several threads must join into the very bytes one
// thread writes, wherever the pieces are cut: inside a quoted field over
// several lines, between CR and LF, right after the byte-order mark. A file
// is read in pieces too, each read a little longer than its piece, and
// again longer where a row runs on past what was read. Every set of options
// gives valid JSON; each generated file is read with one of them in turn.
TEST_F(JsonFromFile, ManyThreadsWriteWhatOneWrites)
{
    const OptionSet optionSets[] = {
        {',', {}, 3},
        {';', {::Typing::Standard, false, true}, -1},
        {'\t', {::Typing::Exact, true, false}, 3},
        {',', {::Typing::Text, false, false}, kJsonLines},
        {';', {::Typing::Exact, true, true}, kJsonLines},
        {kDetectSeparator, {::Typing::Standard, true, true}, -1},
    };
    std::mt19937 random(11);
    const std::vector<std::string> pieces{"a", "\"", "\"\"", ",", ",", ";", "\t", "\n", "\r\n", "\r", "\r\n\r\n",
                                          "42", "1.5", "007", "x y", "\xC3\xA9", "\"q\r\nr\"", "\"s;t\tu\"", "5,6,7,8,9",
                                          "5;6;7;8;9"};
    for (int i = 0; i < 300; ++i) {
        const OptionSet& options = optionSets[static_cast<std::size_t>(i) % std::size(optionSets)];
        const CsvDialect dialect{options.separator, ""};
        std::string text = random() % 4 == 0 ? "\xEF\xBB\xBF" : "";
        for (auto n = random() % 120; n > 0; --n) text += pieces[random() % pieces.size()];
        const bool header = random() % 2;
        CSVStore whole;
        if (!whole.ParseCSV(text, header, dialect)) continue;
        whole.SetThreads(1);
        whole.SetRowShape(options.shape);
        const std::string expected = Written(whole, "", options.indent);
        ASSERT_TRUE(IsValidJson(expected, options.indent)) << ::testing::PrintToString(text) << " set " << i % 6;
        WriteFile("in.csv", text);
        for (const std::size_t pieceBytes : {1, 2, 3, 7, 40}) {
            for (const unsigned threads : {1u, 3u}) {
                for (const bool fromFile : {false, true}) {
                    CSVStore store;
                    store.SetPieceBytes(pieceBytes);
                    store.SetThreads(threads);
                    store.SetRowShape(options.shape);
                    ASSERT_TRUE(fromFile ? store.LoadCSVFile(Path("in.csv").string(), header, dialect)
                                         : store.ParseCSV(text, header, dialect));
                    ASSERT_EQ(Written(store, "", options.indent), expected)
                        << ::testing::PrintToString(text) << " piece bytes " << pieceBytes << " threads " << threads
                        << (fromFile ? " from the file" : "") << " set " << i % 6;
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

// Numbers are written in the JSON library's own digits, whole numbers too.
TEST(JsonOutput, NumbersAsTheJsonLibraryWritesThem)
{
    std::mt19937_64 random(5);
    std::vector<double> values{1e15, 1e15 - 1, -1e15 + 1, 999999999999999.5, 123456789012.0, 2147483648.0, -0.0,
                               0.0, 1e300, 5e-324, 0.1, 1.0 / 3};
    for (int i = 0; i < 100000; ++i) {
        const auto digits = static_cast<double>(random() % 1000000000000000ULL);
        values.push_back(random() % 2 ? digits : -digits);
        values.push_back(digits / static_cast<double>(1ULL << (random() % 60)));
    }
    for (const double v : values) {
        StringSink sink;
        JsonWriter writer(sink, -1, kSmallBlock);
        writer.Float(v);
        ASSERT_TRUE(writer.Finish());
        ASSERT_EQ(sink.bytes, nlohmann::json(v).dump()) << v;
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
    EXPECT_EQ(Written(store, "", -1), ReferenceDocument(store, "").dump(-1));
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
                                           "         9.999999999999999e+22\n"
                                           "      ],\n"
                                           "      [\n"
                                           "         \"2\",\n"
                                           "         \"x\"\n"
                                           "      ]\n"
                                           "   ]\n"
                                           "}");
    EXPECT_EQ(Written(store, "", -1), R"([[1,"He said \"hi\"",9.999999999999999e+22],["2","x"]])");
}

} // namespace

namespace {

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
