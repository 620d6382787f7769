// Writing JSON: strings, numbers and layout, byte for byte as the JSON library writes them, floats in the shortest digits that read back.

#include "csvstore.h"
#include "fieldtyping.h"
#include "jsonwriter.h"

#include "support/coretest.h"
#include "support/jsonoutput.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>

namespace {

using Kind = FieldValue::Kind;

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

// Each byte that needs escape at every place in texts of every length, up
// to past two of the 64-byte blocks a text is written in, with room to
// spare and in small blocks that fill at every place: a name as it is, and
// a field within quotes, whose doubled quote and line ends are kept once, a
// line end as a line feed.
TEST(Escaping, EveryByteWhereverItStands)
{
    const std::vector<std::pair<std::string, std::string>> inQuotes{
        {"\"\"", "\""}, {"\r\n", "\n"}, {"\r", "\n"}, {"\n", "\n"}, {"\\", "\\"}, {"\x01", "\x01"}};
    for (const std::size_t block : {std::size_t{1} << 20, std::size_t{64}, kSmallBlock}) {
        for (std::size_t size = 0; size <= 140; ++size) {
            StringSink sink;
            JsonWriter writer(sink, -1, block);
            std::string expected;
            for (std::size_t at = 0; at <= size; ++at) {
                for (const char special : {'"', '\\', '\x01', '\b', '\n', '\r', '\x1F', ' ', '\x7F'}) {
                    std::string name(size, 'a');
                    name.insert(at, 1, special);
                    writer.Key(name);
                    expected += nlohmann::json(name).dump() + ":";
                }
                for (const auto& [raw, kept] : inQuotes) {
                    const std::string field(size, 'a');
                    writer.UnquotedString('"' + field.substr(0, at) + raw + field.substr(at) + '"');
                    expected += nlohmann::json(field.substr(0, at) + kept + field.substr(at)).dump();
                }
            }
            ASSERT_TRUE(writer.Finish());
            ASSERT_EQ(sink.bytes, expected) << "size " << size << " block " << block;
        }
    }
}

// The document the rows describe, built as a JSON library value. The rows
// come from the product's own splitter (RowsOf) and the values from its own
// typing (TypeField), whose tests are their own: this checks what is written
// of them, the unquoting, escapes, numbers, member names and order, layout.
// A float stands there as a mark and its index in `floats`, its text by
// ShortestReference: the library's own digits are sometimes longer.
std::string ShortestReference(double value);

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

// Integers of every length, each side of every power of ten, and the ends of the range.
TEST(JsonOutput, IntegersOfEveryLength)
{
    std::vector<long> values{std::numeric_limits<long>::min(), std::numeric_limits<long>::max()};
    for (long power = 1; power <= std::numeric_limits<long>::max() / 10; power *= 10)
        values.insert(values.end(), {power - 1, power, power * 10 - 1, -power, -(power - 1)});
    StringSink sink;
    JsonWriter writer(sink, -1);
    writer.BeginArray();
    std::string expected;
    for (const long v : values) {
        writer.Integer(v);
        expected += (expected.empty() ? "[" : ",") + std::to_string(v);
    }
    writer.EndArray();
    ASSERT_TRUE(writer.Finish());
    EXPECT_EQ(sink.bytes, expected + "]");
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

// A decimal text as a file holds it: 1 to 17 digits, the point anywhere, an
// exponent from `lowest` on (of `exponents` values) now and then.
std::string DecimalText(std::mt19937& random, int lowest, int exponents)
{
    const auto length = 1 + random() % 17, point = random() % (length + 1);
    std::string text = random() % 2 ? "-" : "";
    for (unsigned j = 0; j < length; ++j) {
        if (j == point) text += '.';
        text += static_cast<char>('0' + random() % 10);
    }
    if (random() % 4 == 0) text += "e" + std::to_string(lowest + static_cast<int>(random() % exponents));
    return text;
}

TEST(FloatDigits, ShortestOnDecimalTexts)
{
    std::mt19937 random(9);
    for (int i = 0; i < 300000; ++i) {
        const std::string text = DecimalText(random, -330, 640);
        double v;
        if (std::from_chars(text.data(), text.data() + text.size(), v).ec == std::errc()) {
            ASSERT_TRUE(IsShortest(v));
        }
    }
}

// The digits a float's text shows, which the typing hands on, are those the search finds.
TEST(FloatDigits, KnownFromTheTextAsFound)
{
    const auto expectSameText = [](const std::string& text) {
        const FieldValue value = TypeField(text);
        if (value.kind != Kind::Float) return;
        char known[kFloatTextRoom], found[kFloatTextRoom];
        ASSERT_EQ(std::string_view(known, FloatText(value.number, known, value.shortest) - known),
                  std::string_view(found, FloatText(value.number, found) - found))
            << text;
    };
    // Whole numbers written plainly, up to the widest: a sign and fifteen digits.
    for (const char* text : {"-2.407696e+08", "1e+14", "-1.23456789012345e+14", "-9.9e+14"}) expectSameText(text);
    std::mt19937 random(11);
    for (int i = 0; i < 300000; ++i) {
        expectSameText(DecimalText(random, -30, 60));
        if (HasFailure()) return;
    }
}

} // namespace
