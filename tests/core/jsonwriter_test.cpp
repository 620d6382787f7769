// Writing JSON: strings, numbers and layout, byte for byte as the JSON library writes them.

#include "csvstore.h"
#include "fieldtyping.h"
#include "jsonwriter.h"

#include "support/coretest.h"
#include "support/jsonoutput.h"

#include <nlohmann/json.hpp>

#include <cstring>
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

// The document the rows describe, built as a JSON library value. The rows
// come from the product's own splitter (RowsOf) and the values from its own
// typing (TypeField), whose tests are their own: this checks what is written
// of them, the unquoting, escapes, numbers, member names and order, layout.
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
