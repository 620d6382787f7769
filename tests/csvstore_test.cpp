// Reading CSV text into the store: the dialect, column names, decoding, failures.

#include "bytebuffer.h"
#include "csvstore.h"
#include "jsonwriter.h"
#include "textdecode.h"
#include "twxfilecommon.h"

#include "support/coretest.h"

#include <random>

namespace {

// Copies the column names into plain strings, so that a test can compare the whole header with one
// expected list in a single EXPECT_EQ.
std::vector<std::string> HeaderOf(const CSVStore& store)
{
    std::vector<std::string> names;
    for (std::size_t i = 0; i < store.Header().Size(); ++i) names.emplace_back(store.Header()[i]);
    return names;
}

// One text, parsed as data with no header line, and the rows it must give. `name` becomes the
// suffix of the test's name, so it has to be unique in the suite and hold only letters, digits and
// underscores.
struct DialectCase {
    const char* name;
    std::string text;
    Rows rows;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// DialectCase. Without it a failure would print the raw bytes of the struct.
void PrintTo(const DialectCase& c, std::ostream* os)
{
    *os << c.name;
}

class Dialect : public ::testing::TestWithParam<DialectCase> {};

TEST_P(Dialect, SplitsDataLines)
{
    LogCapture log;
    CSVStore store;
    // With `false` the first line is a data row like the others, which is why the header has to be
    // empty below.
    ASSERT_TRUE(store.ParseCSV(GetParam().text, false));
    EXPECT_EQ(RowsOf(store), GetParam().rows);
    EXPECT_TRUE(store.Header().Empty());
}

// A separator ends a field and does not announce another: "a,b," gives two fields and ",," two
// empty ones. Data fields keep their quotes, and line ends inside quotes become LF. A quote still
// open at the end of the text adds one LF to its field, so `"xyz` gives `"xyz\n`, and `"xyz\n`
// ends in two. The case with a NUL gives its length, 5, since a plain literal would stop at the
// NUL.
INSTANTIATE_TEST_SUITE_P(
    Cases, Dialect,
    ::testing::Values(
        DialectCase{"plain", "a,b,c", {{"a", "b", "c"}}},
        DialectCase{"empty_middle", "a,,c", {{"a", "", "c"}}},
        DialectCase{"trailing_comma_adds_no_field", "a,b,\n", {{"a", "b"}}},
        DialectCase{"lone_comma", ",", {{""}}},
        DialectCase{"two_commas", ",,", {{"", ""}}},
        DialectCase{"quoted_comma_keeps_quotes", "\"x,y\",z", {{"\"x,y\"", "z"}}},
        DialectCase{"doubled_quotes_verbatim", "\"He said \"\"hi\"\"\"", {{"\"He said \"\"hi\"\"\""}}},
        DialectCase{"quote_mid_field", "a\"b,c\"d,e", {{"a\"b,c\"d", "e"}}},
        DialectCase{"multiline_lf", "\"line1\nline2\",b\nc", {{"\"line1\nline2\"", "b"}, {"c"}}},
        DialectCase{"multiline_crlf", "\"line1\r\nline2\",b\r\nc\r\n", {{"\"line1\nline2\"", "b"}, {"c"}}},
        DialectCase{"multiline_cr", "\"line1\rline2\",b\rc", {{"\"line1\nline2\"", "b"}, {"c"}}},
        DialectCase{"blank_line_inside_quotes", "\"a\n\nb\",c", {{"\"a\n\nb\"", "c"}}},
        DialectCase{"comma_after_multiline", "\"a\nb\",\nc", {{"\"a\nb\""}, {"c"}}},
        DialectCase{"open_quote_at_end", "a,\"xyz", {{"a", "\"xyz\n"}}},
        DialectCase{"open_quote_then_line_break", "a,\"xyz\n", {{"a", "\"xyz\n\n"}}},
        DialectCase{"empty_lines_skipped", "a\n\n\r\n\rb", {{"a"}, {"b"}}},
        DialectCase{"spaces_are_a_field", "  \nx", {{"  "}, {"x"}}},
        DialectCase{"ragged_rows", "a\nb,c,d\ne,f", {{"a"}, {"b", "c", "d"}, {"e", "f"}}},
        DialectCase{"nul_bytes_kept", std::string("a\0b,c", 5), {{std::string("a\0b", 3), "c"}}}),
    [](const auto& test) { return std::string(test.param.name); });

// One header line, without its line end, and the column names expected from it.
struct HeaderCase {
    const char* name;
    std::string line;
    std::vector<std::string> names;
};

void PrintTo(const HeaderCase& c, std::ostream* os)
{
    *os << c.name;
}

class HeaderNames : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderNames, AreUnquotedAndMadeDistinct)
{
    CSVStore store;
    // The "\n1" supplies the one data row without which parsing fails, whatever the header holds.
    ASSERT_TRUE(store.ParseCSV(GetParam().line + "\n1", true));
    EXPECT_EQ(HeaderOf(store), GetParam().names);
    EXPECT_EQ(RowsOf(store), (Rows{{"1"}}));
}

// Unlike data fields, names lose their outer quotes and a doubled quote becomes one. A repeated
// name gets the lowest suffix that is free: in "a,a(1),a" the last column finds a(1) taken and
// becomes a(2). A quote left open ends with the header line here instead of running on into the
// rows, and names that differ only in case count as different.
INSTANTIATE_TEST_SUITE_P(
    Cases, HeaderNames,
    ::testing::Values(HeaderCase{"repeated", "a,a,a", {"a", "a(1)", "a(2)"}},
                      HeaderCase{"suffix_taken", "a,a(1),a", {"a", "a(1)", "a(2)"}},
                      HeaderCase{"empty_names", "a,,", {"a", ""}},
                      HeaderCase{"quoted_comma", "\"x,y\",z", {"x,y", "z"}},
                      HeaderCase{"doubled_quotes", "\"He said \"\"hi\"\"\"", {"He said \"hi\""}},
                      HeaderCase{"open_quote_ends_with_line", "\"open,b", {"open,b"}},
                      HeaderCase{"case_matters", "Name,name", {"Name", "name"}}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(CsvStore, ManyEqualNamesStayFastAndDistinct)
{
    // Each search for a free suffix resumes where the last one ended; starting
    // over at (1) every time took minutes for a header like this.
    CSVStore store;
    // Each of the 100000 commas ends an empty name, and "a(2)" follows as the last column, so
    // there are 100001 names.
    ASSERT_TRUE(store.ParseCSV(std::string(100000, ',') + "a(2)\n1", true));
    const std::vector<std::string> names = HeaderOf(store);
    ASSERT_EQ(names.size(), 100001u);
    EXPECT_EQ(names[0], "");
    EXPECT_EQ(names[1], "(1)");
    // The first empty name stays as it is and the one at index n gets the suffix (n), hence
    // (99999) at index 99999.
    EXPECT_EQ(names[99999], "(99999)");
    // A name that already looks suffixed is left alone when nothing equals it: the generated "(2)"
    // is not "a(2)".
    EXPECT_EQ(names[100000], "a(2)");
}

// Blank lines are skipped among the data rows, but a blank first line still counts as the header.
// If it were skipped, "a,b" would be taken for column names and no row would be left.
TEST(CsvStore, EmptyFirstLineGivesNoColumnNames)
{
    CSVStore store;
    ASSERT_TRUE(store.ParseCSV("\na,b", true));
    EXPECT_TRUE(store.Header().Empty());
    EXPECT_EQ(RowsOf(store), (Rows{{"a", "b"}}));
}

TEST(CsvStore, TextWithoutDataRowsFailsAndLeavesStoreEmpty)
{
    // Each text is paired with whether its first line is a header. "a,b" fails only because that
    // line is used up as the header, and blank lines after it do not count as rows.
    for (const auto& [text, header] : std::vector<std::pair<std::string, bool>>{
             {"", false}, {"\n\n\r\n", false}, {"a,b", true}, {"a,b\n", true}, {"a,b\r\n\r\n", true}}) {
        CSVStore store;
        EXPECT_FALSE(store.ParseCSV(text, header)) << text;
        EXPECT_FALSE(store.IsLoaded());
        // Names may have been read before the lack of rows is noticed; a failed parse must not
        // leave them behind.
        EXPECT_TRUE(store.Header().Empty());
        EXPECT_TRUE(store.DataRows().empty());
    }
}

// Raw input bytes and the rows expected from them, as UTF-8. No encoding is given, so it has to be
// worked out from the bytes.
struct DecodingCase {
    const char* name;
    std::string bytes;
    Rows rows;
};

void PrintTo(const DecodingCase& c, std::ostream* os)
{
    *os << c.name;
}

class Decoding : public ::testing::TestWithParam<DecodingCase> {};

TEST_P(Decoding, GivesUtf8Fields)
{
    CSVStore store;
    ASSERT_TRUE(store.ParseCSV(GetParam().bytes, false));
    EXPECT_EQ(RowsOf(store), GetParam().rows);
}

// Builds text from byte values. UTF-16 and UTF-32 input is full of zero bytes, at which a string
// made from a plain literal would end.
std::string Bytes(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values) s += static_cast<char>(v);
    return s;
}

// A byte order mark decides the encoding and is dropped from the first field. The UTF-32
// little-endian mark begins with the two bytes of the UTF-16 one, so the longer has to be
// recognised first. Without a mark, one invalid byte makes the whole text single-byte: in
// "\xC3\xA9,\xE9" the first field, valid UTF-8 by itself, turns into two characters. The surrogate
// pair D83D DE00 gives U+1F600, four bytes in UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Cases, Decoding,
    ::testing::Values(
        DecodingCase{"utf8_mark_dropped", "\xEF\xBB\xBF" "caf\xC3\xA9,b", {{"caf\xC3\xA9", "b"}}},
        DecodingCase{"invalid_utf8_is_latin1", "caf\xE9,\xFF", {{"caf\xC3\xA9", "\xC3\xBF"}}},
        DecodingCase{"one_bad_byte_decides_whole_file", "\xC3\xA9,\xE9", {{"\xC3\x83\xC2\xA9", "\xC3\xA9"}}},
        DecodingCase{"utf16le", Bytes({0xFF, 0xFE, 'a', 0, ',', 0, 0xE9, 0, '\r', 0, '\n', 0, 'b', 0}),
                     {{"a", "\xC3\xA9"}, {"b"}}},
        DecodingCase{"utf16be_surrogate_pair", Bytes({0xFE, 0xFF, 0xD8, 0x3D, 0xDE, 0x00, 0, ',', 0, 'x'}),
                     {{"\xF0\x9F\x98\x80", "x"}}},
        DecodingCase{"utf32le", Bytes({0xFF, 0xFE, 0, 0, 'a', 0, 0, 0, ',', 0, 0, 0, 0x00, 0xF6, 0x01, 0}),
                     {{"a", "\xF0\x9F\x98\x80"}}},
        DecodingCase{"utf32be", Bytes({0, 0, 0xFE, 0xFF, 0, 0, 0, 'a', 0, 0, 0, '\r', 0, 0, 0, 'b'}),
                     {{"a"}, {"b"}}}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(Utf8Check, FindsTheFirstByteThatIsNotWellFormed)
{
    // Forty ASCII bytes in front move the bad sequence to a known offset, so a result of 40 or 41
    // shows that the position is counted from the start of the text.
    const std::string ascii40(40, 'a');
    // Pairs of text and expected offset, where npos stands for text with nothing invalid. The
    // offset is that of the first byte of the bad sequence, not of the byte where it breaks: for
    // the one cut short at the end it is 41, the position of \xE2.
    const std::vector<std::pair<std::string, std::size_t>> cases{
        {ascii40 + "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80" + ascii40, std::string::npos},
        {ascii40 + "\xC0\x80", 40},                // overlong
        {"ab\xE0\x80\x80", 2},                    // overlong
        {"\xED\xA0\x80", 0},                      // surrogate
        {"\xF4\x90\x80\x80", 0},                 // beyond U+10FFFF
        {ascii40 + "x\xE2\x82", 41},               // cut short at the end
        {"\xE2\x82x", 0},                          // cut short by another byte
        {"\xF5\x80\x80\x80", 0}, {"\x80", 0}, {"\xFF", 0},
    };
    // FindInvalidUtf8 returns the size, not npos, when all of the text is well formed, so npos is
    // translated here.
    for (const auto& [bytes, invalid] : cases)
        EXPECT_EQ(FindInvalidUtf8(bytes.data(), bytes.size()), invalid == std::string::npos ? bytes.size() : invalid)
            << ::testing::PrintToString(bytes);
}

TEST(CsvStore, UndecodableTextFailsWithWhereItBreaks)
{
    // Positions count from the start of the input with the mark included: after FF FE and one
    // two-byte letter, the trouble is at byte 4. The last case shows that a UTF-8 mark rules out
    // the single-byte fallback, so the bad byte is an error.
    const std::vector<std::pair<std::string, std::string>> cases{
        {Bytes({0xFF, 0xFE, 'a', 0, 'b'}), "Invalid UTF-16 text at byte 4"},
        {Bytes({0xFF, 0xFE, 'a', 0, 0x00, 0xD8, 'b', 0}), "Invalid UTF-16 text at byte 4"},
        {Bytes({0xFE, 0xFF, 0xDC, 0x00}), "Invalid UTF-16 text at byte 2"},
        {Bytes({0, 0, 0xFE, 0xFF, 0, 0x11, 0, 0}), "Invalid UTF-32 text at byte 4"},
        {"\xEF\xBB\xBF" "ab\xE9", "Invalid UTF-8 text at byte 5"},
    };
    for (const auto& [bytes, where] : cases) {
        LogCapture log;
        CSVStore store;
        EXPECT_FALSE(store.ParseCSV(bytes, false));
        ASSERT_EQ(log.errors.size(), 1u);
        // rfind with position 0 tests only whether the message starts with `where`; what follows
        // it may differ.
        EXPECT_EQ(log.errors[0].rfind(where, 0), 0u) << log.errors[0];
    }
}

// The splitter must agree with the line-by-line reading it replaces: read a
// line, take fields with GetNextCSVField, join lines while a field is open.
Rows ReferenceRows(const std::string& text, bool header)
{
    // Splits at LF alone, so the caller has to turn CR and CR LF into LF first. What follows the
    // last LF is added even when empty, so there is at least one line.
    std::vector<wxString> lines;
    std::size_t start = 0, lf;
    while ((lf = text.find('\n', start)) != std::string::npos) {
        lines.push_back(wxString::FromUTF8(text.data() + start, lf - start));
        start = lf + 1;
    }
    lines.push_back(wxString::FromUTF8(text.data() + start, text.size() - start));
    std::size_t next = 0;
    bool ok = true;
    // Hands out the next line and clears `ok` when that was the last one. For two lines the first
    // read leaves `ok` true (1 < 2) and the second makes it false. It must not be called once `ok`
    // is false, as `next` would then run past the end; each call below is guarded by that.
    auto readLine = [&] {
        ok = next + 1 < lines.size();
        return lines[next++];
    };
    Rows rows;
    if (header) {
        readLine();
        // The header was the only line, so there is nothing left to read.
        if (!ok) return rows;
    }
    while (ok) {
        wxString line = readLine();
        std::size_t position = 0;
        std::vector<std::string> fields;
        // Stopping when `position` reaches the end of the line is what keeps a trailing comma from
        // adding an empty field.
        while (position < line.length()) {
            wxString field = tsFileCommon::GetNextCSVField(line, position, true, true, false);
            // The lines hold no LF themselves, so one at the end of a field means that its quote
            // is still open. The field then goes on at the start of the next line, and the rest of
            // that line supplies the fields after it. On the last line the loop stops and the
            // field keeps its LF.
            while (field.EndsWith("\n") && ok) {
                line = readLine();
                position = 0;
                field += tsFileCommon::GetNextCSVField(line, position, true, true, true);
            }
            fields.push_back(field.utf8_string());
        }
        // An empty line yields no fields and so no row.
        if (!fields.empty()) rows.push_back(fields);
    }
    return rows;
}

TEST(CsvStore, AgreesWithLineByLineReadingOnGeneratedText)
{
    // A fixed seed gives the same 5000 texts on each run, so a failure can be repeated.
    std::mt19937 random(20261215);
    // Commas and quotes stand here twice to be drawn more often, as quoted fields that span lines
    // are where two splitters are likeliest to differ.
    const std::string alphabet = "a,,\"\"\n\r x";
    for (int i = 0; i < 5000; ++i) {
        std::string text(random() % 64, ' ');
        for (char& c : text) c = alphabet[random() % alphabet.size()];
        const bool header = random() % 2;
        // Only the reference gets this copy; the store parses the raw text, so its own handling of
        // CR and CR LF is tested as well.
        std::string normalised = text;
        std::string problem;
        CSVStore store;
        const bool loaded = store.ParseCSV(text, header);
        // Line ends are normalised before either splitter sees the text.
        for (std::size_t p = 0; (p = normalised.find('\r', p)) != std::string::npos;)
            normalised.replace(p, normalised.compare(p, 2, "\r\n") == 0 ? 2 : 1, "\n");
        const Rows expected = ReferenceRows(normalised, header);
        // Parsing has to fail exactly when the reference finds no rows, and the rows are then
        // compared in that case too. The text is printed in escaped form so that it can be turned
        // into a case of its own.
        ASSERT_EQ(loaded, !expected.empty()) << ::testing::PrintToString(text);
        ASSERT_EQ(RowsOf(store), expected) << ::testing::PrintToString(text);
    }
}

class CsvFile : public TempDirTest {};

TEST_F(CsvFile, LoadsAFileAndReportsEachFailure)
{
    WriteFile("good.csv", "h\n1\n");
    WriteFile("empty.csv", "");
    WriteFile("header.csv", "a,b\n");
    std::filesystem::create_directory(Path("folder"));

    // One store serves for all the loads, so the checks after each failure also show that the rows
    // of good.csv are gone.
    CSVStore store;
    {
        LogCapture log;
        EXPECT_TRUE(store.LoadCSVFile(Path("good.csv").string(), true));
        EXPECT_TRUE(log.errors.empty());
    }
    // A folder is reported like a missing file, whereas a file that exists but has no data rows is
    // a reading error.
    const std::vector<std::pair<std::string, std::string>> failures{
        {"missing.csv", "Error - File not found:\n"},
        {"folder", "Error - File not found:\n"},
        {"empty.csv", "Error Reading CSV File:\n"},
        {"header.csv", "Error Reading CSV File:\n"},
    };
    for (const auto& [name, message] : failures) {
        LogCapture log;
        EXPECT_FALSE(store.LoadCSVFile(Path(name).string(), true)) << name;
        // Comparing the whole list demands exactly one message, ending in the path as it was
        // passed in.
        EXPECT_EQ(log.errors, std::vector<std::string>{message + Path(name).string()});
        EXPECT_FALSE(store.IsLoaded());
        EXPECT_TRUE(store.DataRows().empty());
    }
}

// The rows are read again while they are written: a file cut short in the
// meantime is a read error, not a shorter document.
TEST_F(CsvFile, AFileCutShortAfterLoadingIsAReadError)
{
    // The header takes 4 bytes and each row 6, so the text ends up at 65536 bytes, many times the
    // piece size of 4096 set below.
    std::string text = "a,b\n";
    while (text.size() < (1u << 16)) text += "1,two\n";
    // Both ways of working have to notice the failure, on one thread and shared between two.
    for (const unsigned threads : {1u, 2u}) {
        // Written anew each time round, because the previous round cut the file in half.
        WriteFile("in.csv", text);
        CSVStore store;
        store.SetPieceBytes(4096);
        store.SetThreads(threads);
        ASSERT_TRUE(store.LoadCSVFile(Path("in.csv").string(), true));
        // The cut must come after a successful load, so that the store still expects the full
        // length when it returns for the rows.
        std::filesystem::resize_file(Path("in.csv"), text.size() / 2);
        LogCapture log;
        ByteBuffer document;
        JsonWriter writer(document, 3);
        EXPECT_FALSE(store.WriteJSON(writer, ""));
        // A single message is expected, even when two threads are reading.
        EXPECT_EQ(log.errors, std::vector<std::string>{"Error Reading CSV File:\n" + Path("in.csv").string()})
            << threads << " threads";
    }
}

} // namespace

namespace {

// A text with a header line, the separator asked for and the one that should be used. The two
// differ when `separator` is kDetectSeparator.
struct SeparatorCase {
    const char* name;
    char separator; // as asked for
    std::string text;
    char used;
    std::vector<std::string> names;
    // Left empty when the rows are not to be compared, as for the very long text.
    Rows rows;
};

void PrintTo(const SeparatorCase& c, std::ostream* os)
{
    *os << c.name;
}

// A file of semicolon rows past the 64 KB that detection reads, then
// comma rows, more of them.
std::string SemicolonsThenCommas()
{
    // This line and each semicolon row are 4 bytes long, so size / 4 is the number of lines so
    // far: 16409 at 65636 bytes. Twice as many comma rows follow, with two commas each, so
    // detection that looked at the whole text would meet far more commas than semicolons.
    std::string text = "a;b\n";
    while (text.size() < (1u << 16) + 100) text += "1;2\n";
    const std::size_t rows = text.size() / 4;
    for (std::size_t i = 0; i < 2 * rows; ++i) text += "1,2,3\n";
    return text;
}

class Separators : public ::testing::TestWithParam<SeparatorCase> {};

TEST_P(Separators, SplitNamesAndRows)
{
    const SeparatorCase& c = GetParam();
    CSVStore store;
    ASSERT_TRUE(store.ParseCSV(c.text, true, CsvDialect{c.separator, ""}));
    // Separator() gives the character really used, so a detected one can be checked as well.
    EXPECT_EQ(store.Separator(), c.used);
    EXPECT_EQ(HeaderOf(store), c.names);
    if (!c.rows.empty()) {
        EXPECT_EQ(RowsOf(store), c.rows);
    }
}

// With a separator other than the comma, commas are plain text: "1,5;2" has two fields. Detection
// must pass over quoted text: in the pipe case two pipes stand against two commas, all of them in
// quotes, and if those counted the tie would go to the comma. The comma also wins when no
// candidate occurs at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, Separators,
    ::testing::Values(
        SeparatorCase{"semicolon", ';', "a;\"b;c\";a\n1;\"x;y\";\n", ';', {"a", "b;c", "a(1)"}, {{"1", "\"x;y\""}}},
        SeparatorCase{"comma_is_text_then", ';', "a,b;c\n1,5;2", ';', {"a,b", "c"}, {{"1,5", "2"}}},
        SeparatorCase{"tab", '\t', "a\tb\n1\t\"q\tr\"\t\n", '\t', {"a", "b"}, {{"1", "\"q\tr\""}}},
        SeparatorCase{"pipe", '|', "a|b|a\n1||\"|\"\r\n", '|', {"a", "b", "a(1)"}, {{"1", "", "\"|\""}}},
        SeparatorCase{"other_punctuation", ':', "a:b\n\"1:2\":3\n\"x\ny\":z", ':', {"a", "b"},
                      {{"\"1:2\"", "3"}, {"\"x\ny\"", "z"}}},
        SeparatorCase{"detects_semicolon", kDetectSeparator, "a;b;c\n1,5;2;3\n4;5,5;6\n", ';', {"a", "b", "c"},
                      {{"1,5", "2", "3"}, {"4", "5,5", "6"}}},
        SeparatorCase{"detects_tab", kDetectSeparator, "x\ty\n1\t2\n", '\t', {"x", "y"}, {{"1", "2"}}},
        SeparatorCase{"detects_pipe_past_quoted_commas", kDetectSeparator, "a|b\n\"1,2,3\"|4\n", '|', {"a", "b"},
                      {{"\"1,2,3\"", "4"}}},
        SeparatorCase{"detects_comma_past_quoted_semicolons", kDetectSeparator, "a,b\n\"x;y;z\",1\n", ',',
                      {"a", "b"}, {{"\"x;y;z\"", "1"}}},
        SeparatorCase{"tie_gives_comma", kDetectSeparator, "a;b,c\n1;2,3\n", ',', {"a;b", "c"}, {{"1;2", "3"}}},
        SeparatorCase{"none_gives_comma", kDetectSeparator, "a\nb\n", ',', {"a"}, {{"b"}}},
        SeparatorCase{"detection_reads_the_first_64_kb", kDetectSeparator, SemicolonsThenCommas(), ';', {"a", "b"},
                      {}}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(SeparatorNames, AreOnePunctuationCharacterTabOrAuto)
{
    // Tab can be given by name or as the character itself, and "auto" asks for detection.
    for (const auto& [name, expected] : std::vector<std::pair<std::string, char>>{
             {",", ','}, {";", ';'}, {"|", '|'}, {"tab", '\t'}, {"\t", '\t'}, {"~", '~'}, {"auto", kDetectSeparator}}) {
        char separator = 0;
        EXPECT_TRUE(SeparatorNamed(name, separator)) << name;
        EXPECT_EQ(separator, expected) << name;
    }
    // The quote is refused although it is punctuation, since it already encloses fields. The
    // section sign is one character but two bytes in UTF-8, too long for a char. "TAB" and "Auto"
    // show that case matters.
    for (const std::string name : {"", "\"", "a", "7", " ", ";;", "\n", "\xC2\xA7", "TAB", "Auto"}) {
        char separator = 0;
        EXPECT_FALSE(SeparatorNamed(name, separator)) << ::testing::PrintToString(name);
    }
}

// An encoding asked for by name, the input bytes, and the single UTF-8 field they must give.
struct ForcedCase {
    const char* encoding;
    std::string bytes;
    std::string field;
};

void PrintTo(const ForcedCase& c, std::ostream* os)
{
    *os << c.encoding << " " << ::testing::PrintToString(c.bytes);
}

class ForcedEncoding : public ::testing::TestWithParam<ForcedCase> {};

TEST_P(ForcedEncoding, AppliesWhateverTheFirstBytes)
{
    CSVStore store;
    // Naming the encoding replaces detection, so UTF-16 and UTF-32 can be read without a mark.
    ASSERT_TRUE(store.ParseCSV(GetParam().bytes, false, CsvDialect{',', GetParam().encoding}));
    EXPECT_EQ(RowsOf(store), (Rows{{GetParam().field}}));
}

// No name generator is given, so GoogleTest numbers these cases: the encoding names repeat and
// contain hyphens, which test names may not. A mark that belongs to the named encoding is dropped,
// while under windows-1252 its three bytes are three letters. Byte 80 tells the similar sets
// apart: the euro sign in windows-1252, a control character in iso-8859-1.
INSTANTIATE_TEST_SUITE_P(
    Cases, ForcedEncoding,
    ::testing::Values(ForcedCase{"utf-8", "caf\xC3\xA9", "caf\xC3\xA9"},
                      ForcedCase{"UTF-8", "\xEF\xBB\xBF" "caf\xC3\xA9", "caf\xC3\xA9"},
                      ForcedCase{"utf-16le", Bytes({'a', 0, 0xE9, 0}), "a\xC3\xA9"},
                      ForcedCase{"utf-16le", Bytes({0xFF, 0xFE, 'a', 0}), "a"},
                      ForcedCase{"utf-16be", Bytes({0, 'a', 0x20, 0xAC}), "a\xE2\x82\xAC"},
                      ForcedCase{"utf-32le", Bytes({'a', 0, 0, 0, 0x00, 0xF6, 0x01, 0}), "a\xF0\x9F\x98\x80"},
                      ForcedCase{"utf-32be", Bytes({0, 0, 0xFE, 0xFF, 0, 0, 0, 'a'}), "a"},
                      ForcedCase{"windows-1252", "\x80\xE9", "\xE2\x82\xAC\xC3\xA9"},
                      // valid UTF-8, and its mark, are read as the encoding says
                      ForcedCase{"windows-1252", "\xEF\xBB\xBF\xC3\xA9", "\xC3\xAF\xC2\xBB\xC2\xBF\xC3\x83\xC2\xA9"},
                      ForcedCase{"iso-8859-1", "\x80\xE9", "\xC2\x80\xC3\xA9"},
                      ForcedCase{"ISO-8859-15", "\xA4\xBD\xE9", "\xE2\x82\xAC\xC5\x93\xC3\xA9"}
#ifndef _WIN32
                      ,
                      ForcedCase{"CP437", "\x80\xE9", "\xC3\x87\xCE\x98"},
                      ForcedCase{"UTF-16", Bytes({0xFE, 0xFF, 0, 'a'}), "a"}
#endif
                      ));

// Under Windows-1252, the bytes that ISO-8859-1 leaves as control characters
// are the euro sign, quotes, dashes and letters; the five it leaves undefined
// keep their own value.
TEST(Fallback, IsWindows1252)
{
    // None of the bytes 80 to 9F can begin a UTF-8 character, so this text is invalid from its
    // first byte and takes the fallback without any encoding being named.
    std::string bytes;
    for (int b = 0x80; b <= 0x9F; ++b) bytes += static_cast<char>(b);
    CSVStore store;
    ASSERT_TRUE(store.ParseCSV(bytes, false));
    EXPECT_EQ(RowsOf(store), (Rows{{"€\xC2\x81‚ƒ„…†‡ˆ‰Š‹Œ\xC2\x8DŽ\xC2\x8F\xC2\x90‘’“”•–—˜™š›œ\xC2\x9DžŸ"}}));
}

TEST(ForcedEncodings, TextThatIsNotInTheEncodingOrAnUnknownNameFails)
{
    // A forced encoding has no fallback, so the byte that would otherwise make the text
    // Windows-1252 is an error here. The mark counts in the position, which moves it from 3 to 6.
    // An unknown name fails even for text that is plain ASCII.
    const std::vector<std::tuple<std::string, std::string, std::string>> cases{
        {"utf-8", "a\nb\xE9", "Invalid UTF-8 text at byte 3"},
        {"utf-8", "\xEF\xBB\xBF" "a\nb\xE9", "Invalid UTF-8 text at byte 6"},
        {"utf-16le", std::string("a\0b", 3), "Invalid UTF-16 text at byte 2"},
        {"no-such-encoding", "a", "Error - Unknown encoding:\nno-such-encoding"},
#ifndef _WIN32
        {"ASCII", "ab\x80", "Invalid ASCII text at byte 2"},
#endif
    };
    for (const auto& [encoding, bytes, message] : cases) {
        LogCapture log;
        CSVStore store;
        EXPECT_FALSE(store.ParseCSV(bytes, false, CsvDialect{',', encoding})) << encoding;
        ASSERT_EQ(log.errors.size(), 1u) << encoding;
        EXPECT_EQ(log.errors[0].rfind(message, 0), 0u) << log.errors[0];
        EXPECT_FALSE(store.IsLoaded());
    }
}

// A file in UTF-8 is checked as it is converted: a forced UTF-8 makes a bad
// byte there an error, as a mark does, not a sign of Windows-1252.
TEST_F(CsvFile, ABadByteUnderForcedUtf8IsAnError)
{
    // Two lines of two bytes each come first, which puts the bad byte at offset 4.
    WriteFile("in.csv", "a\n1\n\xE9\n");
    CSVStore store;
    // Loading succeeds although the file is bad, because the rows are checked only when they are
    // converted.
    ASSERT_TRUE(store.LoadCSVFile(Path("in.csv").string(), true, CsvDialect{',', "utf-8"}));
    LogCapture log;
    // The failure comes from the save, which logs first where the text breaks and then which file
    // it was.
    EXPECT_FALSE(store.SaveAsJSONFile(Path("out.json").string(), "", 3));
    // Tells a caller that the save failed over the input and not over writing the output.
    EXPECT_TRUE(store.InputFailed());
    EXPECT_EQ(log.errors, (std::vector<std::string>{"Invalid UTF-8 text at byte 4",
                                                    "Error Reading CSV File:\n" + Path("in.csv").string()}));
    // A failed save must not leave a partial document under the requested name.
    EXPECT_FALSE(std::filesystem::exists(Path("out.json")));
}

} // namespace
