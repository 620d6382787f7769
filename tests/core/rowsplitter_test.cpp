// Splitting CSV text into rows and fields.

#include "csvstore.h"
#include "rowsplitter.h"
#include "twxfilecommon.h"

#include "support/coretest.h"

#include <algorithm>
#include <random>

namespace {

// Checks how CSV text is cut into rows and fields, partly with tables of short texts and the rows
// they must give, partly with random texts compared against slower readings written out here.
// ReferenceRows joins whole lines and is held against CSVStore; SplitByteByByte and
// PieceEndByteByByte walk single bytes and are held against RowSplitter and PieceEndSearch. Both
// sides get the same text, so a change to the dialect has to be made in the plain readings too.
// The last tests cover the choice of separator, asked for or detected, and the names a separator
// goes by.
struct DialectCase {
    // Becomes the end of the test's name, so it must be unique in the suite and hold just letters,
    // digits and underscores.
    const char* name;
    std::string text;
    Rows rows;
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the object's
// raw bytes.
void PrintTo(const DialectCase& c, std::ostream* os)
{
    *os << c.name;
}

class Dialect : public ::testing::TestWithParam<DialectCase> {};

TEST_P(Dialect, SplitsDataLines)
{
    LogCapture log;
    CSVStore store;
    ASSERT_TRUE(store.ParseCSV(GetParam().text, false));
    EXPECT_EQ(RowsOf(store), GetParam().rows);
    EXPECT_TRUE(store.Header().Empty());
}

// A separator right before a line end or the text's end closes its field and opens no other, so
// "," gives one empty field and ",," gives two. Quotes stay in the field as written, and a line
// end inside them comes out as a single line feed whatever it was. A quote still open at the end
// of the text adds one more line feed to its field.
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
        DialectCase{"ragged_rows", "a\nb,c,d\ne,f", {{"a"}, {"b", "c", "d"}, {"e", "f"}}}),
    [](const auto& test) { return std::string(test.param.name); });

// The splitter must agree with the line-by-line reading it replaces: read a
// line, take fields with GetNextCSVField, join lines while a field is open.
Rows ReferenceRows(const std::string& text, bool header)
{
    // Holds the text between line feeds, plus whatever follows the last one even if that is empty,
    // so there is at least one line to read.
    std::vector<wxString> lines;
    std::size_t start = 0, lf;
    while ((lf = text.find('\n', start)) != std::string::npos) {
        lines.push_back(wxString::FromUTF8(text.data() + start, lf - start));
        start = lf + 1;
    }
    lines.push_back(wxString::FromUTF8(text.data() + start, text.size() - start));
    std::size_t next = 0;
    bool ok = true;
    auto readLine = [&] {
        // Turns false as the last line is handed out, not after it. Callers read again only while
        // it is true, which keeps `next` inside the vector.
        ok = next + 1 < lines.size();
        return lines[next++];
    };
    Rows rows;
    // The header is one line whatever quotes it holds. If it is also the last line there are no
    // rows.
    if (header) {
        readLine();
        if (!ok) return rows;
    }
    while (ok) {
        wxString line = readLine();
        std::size_t position = 0;
        std::vector<std::string> fields;
        // An empty line never enters this loop, and a comma at the end of a line leaves the
        // position at the line's length, so neither adds a field.
        while (position < line.length()) {
            wxString field = tsFileCommon::GetNextCSVField(line, position, true, true, false);
            // The lines were cut at their line feeds, so one at the end of a field marks a quote
            // still open. On the last line `ok` is false and the field keeps that line feed:
            // a,"xyz gives a and "xyz followed by a line feed.
            while (field.EndsWith("\n") && ok) {
                line = readLine();
                // The rest of the field starts the new line. The outer loop then goes on in this
                // line too, as `line` was replaced.
                position = 0;
                field += tsFileCommon::GetNextCSVField(line, position, true, true, true);
            }
            fields.push_back(field.utf8_string());
        }
        if (!fields.empty()) rows.push_back(fields);
    }
    return rows;
}

// The splitter keeps a NUL byte as any other; the store takes a text with
// one near its start for no text at all.
TEST(RowSplitter, KeepsNulBytes)
{
    // The length is given because a view made from the bare literal would stop at the NUL.
    RowSplitter rows(std::string_view("a\0b,c", 5), ',');
    CsvRow row;
    ASSERT_TRUE(rows.Next(row));
    ASSERT_EQ(row.FieldCount(), 2u);
    EXPECT_EQ(row.Field(0), std::string_view("a\0b", 3));
    EXPECT_EQ(row.Field(1), "c");
    EXPECT_FALSE(rows.Next(row));
}

// What RowSplitter gives for one row, and where the row ends.
struct SplitRow {
    // Offset in the text of the row's first byte, after the line ends skipped before it.
    std::size_t start = 0;
    // Counted from the row's start, one for each field: the offset of the separator, line end or
    // text end that closes it.
    std::vector<std::size_t> fieldEnds;
    bool openAtEnd = false;
    // Line ends in the text ahead of this row, those inside quoted fields of earlier rows
    // included.
    std::uint64_t lineEndsBefore = 0;
    // Offset of the line end that closes the row, not past it, or the text's size.
    std::size_t end = 0;

    bool operator==(const SplitRow& other) const
    {
        return start == other.start && fieldEnds == other.fieldEnds && openAtEnd == other.openAtEnd &&
               lineEndsBefore == other.lineEndsBefore && end == other.end;
    }
};

void PrintTo(const SplitRow& row, std::ostream* os)
{
    *os << "{start " << row.start << ", ends " << ::testing::PrintToString(row.fieldEnds) << ", open "
        << row.openAtEnd << ", line ends before " << row.lineEndsBefore << ", end " << row.end << "}";
}

// The dialect read a byte at a time; `lineEnds` gets all the text's line ends.
std::vector<SplitRow> SplitByteByByte(std::string_view text, char separator, std::uint64_t& lineEnds)
{
    const auto isLineEnd = [&](std::size_t i) { return text[i] == '\n' || text[i] == '\r'; };
    // A CR LF pair counts once, at its LF.
    const auto endsLine = [&](std::size_t i) { return text[i] == '\n' || text.compare(i, 2, "\r\n") != 0; };
    std::vector<SplitRow> rows;
    lineEnds = 0;
    std::size_t i = 0;
    for (;;) {
        // Skips blank lines along with the line end that closed the row before. In CR LF CR a, the
        // CR adds 0, the LF 1 and the second CR 1, so the row starts at 3 with 2 line ends before
        // it.
        for (; i < text.size() && isLineEnd(i); ++i) lineEnds += endsLine(i);
        if (i == text.size()) return rows;
        SplitRow row;
        row.start = i;
        row.lineEndsBefore = lineEnds;
        bool quoted = false;
        for (;; ++i) {
            // The text's end closes the last field even inside quotes; `quoted` then tells that
            // the quote was never closed.
            if (i == text.size()) {
                row.fieldEnds.push_back(i - row.start);
                row.openAtEnd = quoted;
                break;
            }
            // Any quote flips the state, also in the middle of a field. A doubled quote flips it
            // twice and so changes nothing for what follows.
            if (text[i] == '"') {
                quoted = !quoted;
            } else if (quoted) {
                // A line end in quotes belongs to the field but still counts as a line.
                if (isLineEnd(i)) lineEnds += endsLine(i);
            } else if (isLineEnd(i)) {
                // `i` stays on the line end, which the skipping loop counts in the next round.
                // Counting it here as well would count it twice.
                row.fieldEnds.push_back(i - row.start);
                break;
            } else if (text[i] == separator) {
                row.fieldEnds.push_back(i - row.start);
                // The row ends here without an empty last field. Stepping over the separator
                // leaves `i` on the line end or the text's end, as in the other cases: a, and a
                // line feed give field end 1 and row end 2.
                if (i + 1 == text.size() || isLineEnd(i + 1)) {
                    ++i;
                    break;
                }
            }
        }
        row.end = i;
        rows.push_back(row);
    }
}

// Where a piece cut after `bytes` of the text ends, a byte at a time: after
// the first line end outside quotes from there on.
std::size_t PieceEndByteByByte(std::string_view text, std::size_t bytes)
{
    if (bytes >= text.size()) return text.size();
    bool quoted = false;
    // Starts at the first byte, not at `bytes`, since whether the cut falls inside quotes depends
    // on all the quotes before it.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '"')
            quoted = !quoted;
        else if (i >= bytes && !quoted && (text[i] == '\n' || text[i] == '\r'))
            return i + (text.compare(i, 2, "\r\n") == 0 ? 2 : 1);
    }
    // With no line end outside quotes after the cut, the piece takes the whole text.
    return text.size();
}

// Texts of every length up to a few blocks, from any start in memory, with
// long fields and runs of special bytes so that quotes, CR LF pairs and
// field ends fall on every side of a block's edges and the text's end.
TEST(RowSplitter, RowsLineEndsAndPieceEndsAgreeWithByteByByteReadingOnGeneratedText)
{
    // The fixed seed gives the same texts on every run, so a failure can be repeated.
    std::mt19937 random(20261217);
    // Quotes, CR and LF stand in it twice and are drawn twice as often as a separator or the NUL.
    // The length 8 covers the literal without its closing NUL.
    const std::string specials = std::string(",;\"\"\n\r\r\n", 8) + std::string(1, '\0');
    std::string buffer;
    for (int i = 0; i < 20000; ++i) {
        const std::size_t size = random() % 200;
        // Mostly plain bytes, or mostly special ones.
        const unsigned plainShare = random() % 2 ? 90 : 30;
        std::string text(size, 'x');
        for (char& c : text)
            if (random() % 100 >= plainShare) c = specials[random() % specials.size()];
        // Whichever of the two is not the separator is plain text in this round.
        const char separator = random() % 4 == 0 ? ';' : ',';
        // Up to 15 bytes of padding move the start of the text to different addresses.
        buffer.assign(random() % 16, '.');
        const std::size_t offset = buffer.size();
        buffer += text;
        // Taken after the append, which may move the buffer's bytes.
        const std::string_view view(buffer.data() + offset, text.size());

        std::uint64_t expectedLineEnds = 0;
        const std::vector<SplitRow> expected = SplitByteByByte(view, separator, expectedLineEnds);
        std::vector<SplitRow> split;
        RowSplitter splitter(view, separator);
        CsvRow row;
        while (splitter.Next(row)) {
            SplitRow got;
            // The row points into the view, so the difference of the pointers is its offset.
            got.start = static_cast<std::size_t>(row.start - view.data());
            got.fieldEnds.assign(row.fieldEnds.begin(), row.fieldEnds.end());
            got.openAtEnd = row.openAtEnd;
            got.lineEndsBefore = row.lineEndsBefore;
            got.end = static_cast<std::size_t>(splitter.Position() - view.data());
            split.push_back(got);
        }
        ASSERT_EQ(split, expected) << ::testing::PrintToString(text);
        // After the last row the splitter must have gone over the trailing line ends too, and have
        // counted them.
        ASSERT_EQ(splitter.Position(), view.data() + view.size()) << ::testing::PrintToString(text);
        ASSERT_EQ(splitter.LineEnds(), expectedLineEnds) << ::testing::PrintToString(text);
        // find_first_of gives npos, the largest size, when there is no line end, and min turns
        // that into the text's size.
        ASSERT_EQ(LineEnd(view), std::min(view.find_first_of("\r\n"), view.size())) << ::testing::PrintToString(text);
        // The piece's end in the text given whole, and in the text given
        // again and again longer, as a long row is read on: each answer is
        // the end in what was given so far.
        const std::size_t cut = random() % (size + 1);
        ASSERT_EQ(PieceEndSearch(cut).In(view), PieceEndByteByByte(view, cut)) << cut << ::testing::PrintToString(text);
        // One search object serves all the growing reads, so what it keeps between calls is tested
        // as well.
        PieceEndSearch search(cut);
        for (std::size_t given = 0; given < size;) {
            // Grows by 1 to 80 bytes and stops at the text's size.
            given = std::min<std::size_t>(size, given + 1 + random() % 80);
            const std::string_view read = view.substr(0, given);
            const std::size_t end = search.In(read);
            ASSERT_EQ(end, PieceEndByteByByte(read, cut))
                << cut << " given " << given << ::testing::PrintToString(text);
            // An end short of what was given is final. One equal to it may still move: with cut 0,
            // a CR gives 2, and a CR LF gives 3 once the LF is read.
            if (end < given) break;
        }
    }
}

TEST(CsvStore, AgreesWithLineByLineReadingOnGeneratedText)
{
    std::mt19937 random(20261215);
    // Few plain letters and many quotes and commas, so that short texts often open, close and
    // break fields.
    const std::string alphabet = "a,,\"\"\n\r x";
    for (int i = 0; i < 5000; ++i) {
        std::string text(random() % 64, ' ');
        for (char& c : text) c = alphabet[random() % alphabet.size()];
        const bool header = random() % 2;
        // ReferenceRows splits at LF alone, so CR LF and lone CR are turned into LF in this copy.
        // The store gets the text as generated.
        std::string normalised = text;
        std::string problem;
        CSVStore store;
        const bool loaded = store.ParseCSV(text, header);
        // Line ends are normalised before either splitter sees the text.
        for (std::size_t p = 0; (p = normalised.find('\r', p)) != std::string::npos;)
            normalised.replace(p, normalised.compare(p, 2, "\r\n") == 0 ? 2 : 1, "\n");
        const Rows expected = ReferenceRows(normalised, header);
        // A text without data rows counts as a failed load, even when it has a header, and must
        // leave the store without rows.
        ASSERT_EQ(loaded, !expected.empty()) << ::testing::PrintToString(text);
        ASSERT_EQ(RowsOf(store), expected) << ::testing::PrintToString(text);
    }
}

} // namespace

namespace {

// One text read under a separator given or detected, with what the store must then report.
struct SeparatorCase {
    const char* name;
    char separator; // as asked for
    std::string text;
    char used;
    // Header names as the store gives them: without their quotes, and with a repeated a turned
    // into a(1). Empty when there is no header.
    std::vector<std::string> names;
    // Left empty, the rows are not compared.
    Rows rows;
    SeparatorChoice::How how = SeparatorChoice::How::Asked;
    bool header = true;
};

void PrintTo(const SeparatorCase& c, std::ostream* os)
{
    *os << c.name;
}

using How = SeparatorChoice::How;

// A file of semicolon rows past the 64 KB that detection reads, then
// comma rows, more of them.
std::string SemicolonsThenCommas()
{
    std::string text = "a;b\n";
    while (text.size() < (1u << 16) + 100) text += "1;2\n";
    // Every line so far is 4 bytes long, so this counts them, the header included: 65636 / 4 =
    // 16409. Twice as many comma lines follow.
    const std::size_t rows = text.size() / 4;
    for (std::size_t i = 0; i < 2 * rows; ++i) text += "1,2,3\n";
    return text;
}

class Separators : public ::testing::TestWithParam<SeparatorCase> {};

TEST_P(Separators, SplitNamesAndRows)
{
    const SeparatorCase& c = GetParam();
    CSVStore store;
    ASSERT_TRUE(store.ParseCSV(c.text, c.header, CsvDialect{c.separator, ""}));
    EXPECT_EQ(store.Separator().separator, c.used);
    EXPECT_EQ(store.Separator().how, c.how);
    EXPECT_EQ(HeaderOf(store), c.names);
    // Skipped for the long generated text, whose case lists no rows.
    if (!c.rows.empty()) {
        EXPECT_EQ(RowsOf(store), c.rows);
    }
}

// In the tie, a;b,c over 1;2,3, both separators give two fields on each line, and the comma wins.
// The cases past 64 KB are one byte or more too long on purpose: 65536 letters fill the limit
// before the first line or row ends.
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
                      {{"1,5", "2", "3"}, {"4", "5,5", "6"}}, How::Detected},
        SeparatorCase{"detects_tab", kDetectSeparator, "x\ty\n1\t2\n", '\t', {"x", "y"}, {{"1", "2"}}, How::Detected},
        SeparatorCase{"detects_pipe_past_quoted_commas", kDetectSeparator, "a|b\n\"1,2,3\"|4\n", '|', {"a", "b"},
                      {{"\"1,2,3\"", "4"}}, How::Detected},
        SeparatorCase{"detects_comma_past_quoted_semicolons", kDetectSeparator, "a,b\n\"x;y;z\",1\n", ',',
                      {"a", "b"}, {{"\"x;y;z\"", "1"}}, How::Detected},
        // The header line is taken on its own, so a quote in it opens nothing past it.
        SeparatorCase{"quote_in_header_line_ends_with_it", kDetectSeparator, "# size; 5\" pipes\na,b\n1,2\n3,4\n",
                      ',', {"# size; 5 pipes"}, {{"a", "b"}, {"1", "2"}, {"3", "4"}}, How::Detected},
        // Without one, a quoted field of the first row runs over lines.
        SeparatorCase{"quote_in_first_row_runs_over_lines", kDetectSeparator, "\"x\ny,z\";1\n2;3\n", ';', {},
                      {{"\"x\ny,z\"", "1"}, {"2", "3"}}, How::Detected, false},
        // Decimal commas give as many rows as the tabs; the tabs split the header.
        SeparatorCase{"tabs_split_the_header_where_rows_end_in_one", kDetectSeparator, "a\tb\tc\n1\t2,5\t\n3\t4,5\t\n",
                      '\t', {"a", "b", "c"}, {{"1", "2,5"}, {"3", "4,5"}}, How::Detected},
        SeparatorCase{"tabs_split_the_header_where_rows_are_longer", kDetectSeparator,
                      "n\tmean\nx,y\t3\t1,5\nx,z\t4\t2,5\n", '\t', {"n", "mean"},
                      {{"x,y", "3", "1,5"}, {"x,z", "4", "2,5"}}, How::Detected},
        SeparatorCase{"tie_gives_comma", kDetectSeparator, "a;b,c\n1;2,3\n", ',', {"a;b", "c"}, {{"1;2", "3"}},
                      How::Tied},
        SeparatorCase{"none_gives_comma", kDetectSeparator, "a\nb\n", ',', {"a"}, {{"b"}}, How::NoneConsistent},
        SeparatorCase{"detection_reads_the_first_64_kb", kDetectSeparator, SemicolonsThenCommas(), ';', {"a", "b"},
                      {}, How::Detected},
        SeparatorCase{"header_line_past_64_kb_gives_comma", kDetectSeparator,
                      std::string(1u << 16, 'x') + ";y\n1;2\n", ',', {std::string(1u << 16, 'x') + ";y"},
                      {{"1;2"}}, How::FirstLineTooLong},
        SeparatorCase{"first_row_past_64_kb_gives_comma", kDetectSeparator,
                      "\"" + std::string(1u << 16, 'x') + "\n\";y\n1;2\n", ',', {},
                      {{"\"" + std::string(1u << 16, 'x') + "\n\";y"}, {"1;2"}}, How::FirstLineTooLong, false}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(SeparatorNames, AreOnePunctuationCharacterTabOrAuto)
{
    for (const auto& [name, expected] : std::vector<std::pair<std::string, char>>{
             {",", ','}, {";", ';'}, {"|", '|'}, {"tab", '\t'}, {"\t", '\t'}, {"~", '~'}, {"auto", kDetectSeparator}}) {
        char separator = 0;
        EXPECT_TRUE(SeparatorNamed(name, separator)) << name;
        EXPECT_EQ(separator, expected) << name;
    }
    // Refused are the quote, letters, digits, the space, line ends and more than one byte, which
    // includes a single character that takes two bytes in UTF-8. The words tab and auto match in
    // lower case only.
    for (const std::string name : {"", "\"", "a", "7", " ", ";;", "\n", "\xC2\xA7", "TAB", "Auto"}) {
        char separator = 0;
        EXPECT_FALSE(SeparatorNamed(name, separator)) << ::testing::PrintToString(name);
    }
}

} // namespace
