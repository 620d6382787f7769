// The loaded file: loading, its failures, and its pieces written on many threads.

#include "bytebuffer.h"
#include "csvstore.h"
#include "jsonsave.h"
#include "jsonwriter.h"
#include "textdecode.h"
#include "twxfilecommon.h"

#include "support/coretest.h"
#include "support/jsonoutput.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <random>

namespace {

TEST(CsvStore, TextWithoutDataRowsFailsAndLeavesStoreEmpty)
{
    for (const auto& [text, header] : std::vector<std::pair<std::string, bool>>{
             {"", false}, {"\n\n\r\n", false}, {"a,b", true}, {"a,b\n", true}, {"a,b\r\n\r\n", true}}) {
        CSVStore store;
        EXPECT_FALSE(store.ParseCSV(text, header)) << text;
        EXPECT_FALSE(store.IsLoaded());
        EXPECT_TRUE(store.Header().Empty());
        EXPECT_TRUE(store.DataRows().empty());
    }
}

class CsvFile : public TempDirTest {};

TEST_F(CsvFile, LoadsAFileAndReportsEachFailure)
{
    WriteFile("good.csv", "h\n1\n");
    WriteFile("empty.csv", "");
    WriteFile("header.csv", "a,b\n");
    std::filesystem::create_directory(Path("folder"));

    CSVStore store;
    {
        LogCapture log;
        EXPECT_EQ(store.LoadCSVFile(Path("good.csv").string(), true), LoadResult::Loaded);
        EXPECT_TRUE(log.errors.empty());
    }
    const std::vector<std::pair<std::string, std::string>> failures{
        {"missing.csv", "Error - File not found:\n"},
        {"folder", "Error - File not found:\n"},
        {"empty.csv", "Error Reading CSV File:\n"},
        {"header.csv", "Error Reading CSV File:\n"},
    };
    for (const auto& [name, message] : failures) {
        LogCapture log;
        EXPECT_EQ(store.LoadCSVFile(Path(name).string(), true), LoadResult::Failed) << name;
        EXPECT_EQ(log.errors, std::vector<std::string>{message + Path(name).string()});
        EXPECT_FALSE(store.IsLoaded());
        EXPECT_TRUE(store.DataRows().empty());
    }
}

// The rows are read again while they are written: a file cut short in the
// meantime is a read error, not a shorter document.
TEST_F(CsvFile, AFileCutShortAfterLoadingIsAReadError)
{
    std::string text = "a,b\n";
    while (text.size() < (1u << 16)) text += "1,two\n";
    for (const unsigned threads : {1u, 2u}) {
        WriteFile("in.csv", text);
        CSVStore store;
        store.SetPieceBytes(4096);
        store.SetThreads(threads);
        ASSERT_EQ(store.LoadCSVFile(Path("in.csv").string(), true), LoadResult::Loaded);
        std::filesystem::resize_file(Path("in.csv"), text.size() / 2);
        LogCapture log;
        ByteBuffer document;
        JsonWriter writer(document, 3);
        EXPECT_FALSE(WriteJSON(store, writer, ""));
        EXPECT_EQ(log.errors, std::vector<std::string>{"Error Reading CSV File:\n" + Path("in.csv").string()})
            << threads << " threads";
    }
}

class JsonFromFile : public TempDirTest {
protected:
    // The document the store saves, without the byte-order mark the file
    // gets, and with the line ends of a document in memory where the system
    // stores CR LF (JSON text holds no other CR); a file that is not UTF-8
    // after all is saved again from the start.
    std::string Saved(CSVStore& store, int indent, RowCount* rows = nullptr) const
    {
        SavedFile savedFile;
        EXPECT_EQ(SaveJSONFile(store, Path("out.json").string(), "", indent, {}, {}, &savedFile), SaveResult::Written);
        if (rows) *rows = savedFile.rows;
        std::string saved = ReadFile("out.json");
#ifdef _WIN32
        saved.erase(std::remove(saved.begin(), saved.end(), '\r'), saved.end());
#endif
        return saved.rfind("\xEF\xBB\xBF", 0) == 0 ? saved.substr(3) : saved;
    }
};

// A way to read and write a file: its separator and encoding, its rows'
// shape and the document's layout.
struct OptionSet {
    char separator;
    std::string encoding;
    RowShape shape;
    int indent;
};

// `bytes` decoded a byte at a time by `table`, as a whole file was decoded
// before it was read in pieces.
std::string DecodedWhole(const std::string& bytes, const SingleByteTable& table)
{
    std::string text;
    for (const unsigned char byte : bytes) AppendUtf8(text, table[byte]);
    return text;
}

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

std::string Shown(const RowCount& count)
{
    const auto lines = [](const RaggedRows& ragged) {
        std::string text = std::to_string(ragged.count) + " at";
        for (const std::uint64_t line : ragged.firstLines) text += " " + std::to_string(line);
        return text;
    };
    return std::to_string(count.rows) + " rows, " + std::to_string(count.widest) + " wide, short " +
           lines(count.shortRows) + ", long " + lines(count.longRows) + ", " + std::to_string(count.lineEnds) +
           " line ends";
}

// Pieces converted on several threads must join into the very bytes one
// thread writes, and count the same rows on the same lines, wherever the
// pieces are cut: inside a quoted field over several lines, between CR and
// LF, right after the byte-order mark, in single-byte text (of the fallback,
// or named) around bytes that decode into two or three. A file is read in
// pieces too, each read a little longer than its piece, and read on where a
// row runs on past what was read. Every set of options gives valid JSON;
// each generated file is read with one of them in turn. Single-byte text
// decoded piece by piece gives what it gave decoded whole.
TEST_F(JsonFromFile, ManyThreadsWriteWhatOneWrites)
{
    const OptionSet optionSets[] = {
        {',', "", {}, 3},
        {';', "", {::Typing::Standard, false, true}, -1},
        {'\t', "windows-1252", {::Typing::Exact, true, false}, 3},
        {',', "", {::Typing::Text, false, false}, kJsonLines},
        {';', "", {::Typing::Exact, true, true}, kJsonLines},
        {kDetectSeparator, "", {::Typing::Standard, true, true}, -1},
#ifndef _WIN32
        {',', "latin1", {}, 3},
#endif
    };
    std::mt19937 random(11);
    const std::vector<std::string> pieces{"a", "\"", "\"\"", ",", ",", ";", "\t", "\n", "\r\n", "\r", "\r\n\r\n",
                                          "42", "1.5", "007", "x y", "\xC3\xA9", "\"q\r\nr\"", "\"s;t\tu\"", "5,6,7,8,9",
                                          "5;6;7;8;9"};
    // Windows-1252: the euro sign, a byte it leaves undefined, curly quotes around lines, a letter.
    const std::vector<std::string> singleBytePieces{"\x80", "\x81", "\"\x93q\r\n\x94\"", "\xE9", "1\x9F"};
    for (int i = 0; i < 300; ++i) {
        const std::size_t set = static_cast<std::size_t>(i) % std::size(optionSets);
        const OptionSet& options = optionSets[set];
        const CsvDialect dialect{options.separator, options.encoding};
        std::string text = random() % 4 == 0 ? "\xEF\xBB\xBF" : "";
        const bool singleByte = random() % 2;
        for (auto n = random() % 120; n > 0; --n) {
            const std::vector<std::string>& from = singleByte && random() % 4 == 0 ? singleBytePieces : pieces;
            text += from[random() % from.size()];
        }
        const bool header = random() % 2;
        CSVStore whole;
        LogCapture markedButNotUtf8;
        if (!whole.ParseCSV(text, header, dialect)) continue;
        whole.SetThreads(1);
        whole.SetRowShape(options.shape);
        RowCount expectedCount;
        const std::string expected = Written(whole, "", options.indent, &expectedCount);
        ASSERT_TRUE(IsValidJson(expected, options.indent)) << ::testing::PrintToString(text) << " set " << set;
        const bool unmarked = text.rfind("\xEF\xBB\xBF", 0) != 0;
        if (!options.encoding.empty() || (unmarked && FindInvalidUtf8(text.data(), text.size()) != text.size())) {
            const SingleByteTable table = options.encoding == "latin1" ? Latin1Table() : Windows1252Table();
            CSVStore decoded;
            ASSERT_TRUE(decoded.ParseCSV(DecodedWhole(text, table), header, CsvDialect{options.separator, "utf-8"}));
            decoded.SetRowShape(options.shape);
            ASSERT_EQ(Written(decoded, "", options.indent), expected) << ::testing::PrintToString(text) << " set " << set;
        }
        WriteFile("in.csv", text);
        for (const std::size_t pieceBytes : {1, 2, 3, 7, 40}) {
            for (const unsigned threads : {1u, 3u}) {
                for (const bool fromFile : {false, true}) {
                    CSVStore store;
                    store.SetPieceBytes(pieceBytes);
                    store.SetThreads(threads);
                    store.SetRowShape(options.shape);
                    ASSERT_TRUE(fromFile ? store.LoadCSVFile(Path("in.csv").string(), header, dialect) == LoadResult::Loaded
                                         : store.ParseCSV(text, header, dialect));
                    RowCount count;
                    ASSERT_EQ(fromFile ? Saved(store, options.indent, &count) : Written(store, "", options.indent, &count),
                              expected)
                        << ::testing::PrintToString(text) << " piece bytes " << pieceBytes << " threads " << threads
                        << (fromFile ? " from the file" : "") << " set " << set;
                    ASSERT_EQ(Shown(count), Shown(expectedCount))
                        << ::testing::PrintToString(text) << " piece bytes " << pieceBytes << " threads " << threads
                        << (fromFile ? " from the file" : "") << " set " << set;
                }
            }
        }
    }
}

// Rows of another width than the header are counted with the line each
// starts on, as an editor numbers the file's lines: a CR LF pair, a lone CR
// and a line end inside quotes each end one, and empty lines count.
TEST(CsvStore, RaggedRowsAreFoundOnTheirLines)
{
    struct Case {
        std::string text;
        bool header;
        std::string count;
    };
    const std::vector<Case> cases{
        {"a,b\n1,2\n3\n4,5,6\n", true, "3 rows, 3 wide, short 1 at 3, long 1 at 4, 4 line ends"},
        {"a,b\r\n\r\n1\r2,\"x\r\ny\"\n\n3,4,5", true, "3 rows, 3 wide, short 1 at 3, long 1 at 7, 6 line ends"},
        {"\xEF\xBB\xBF" "a,b,c\n\"1\n2\n3\",x\n", true, "1 rows, 2 wide, short 1 at 2, long 0 at, 4 line ends"},
        {"1,2\n3\n4,5,6\n", false, "3 rows, 3 wide, short 0 at, long 0 at, 3 line ends"},
        {"a\n1,2\n1,2\n1,2\n1,2\n1,2\n1,2\n1\n", true, "7 rows, 2 wide, short 0 at, long 6 at 2 3 4 5 6, 8 line ends"},
    };
    for (const Case& c : cases) {
        for (const unsigned threads : {1u, 2u}) {
            CSVStore store;
            store.SetPieceBytes(1);
            store.SetThreads(threads);
            ASSERT_TRUE(store.ParseCSV(c.text, c.header)) << c.text;
            RowCount count;
            Written(store, "", -1, &count);
            EXPECT_EQ(Shown(count), c.count) << ::testing::PrintToString(c.text) << " threads " << threads;
        }
    }
}

// How many bytes this process has read, from /proc/self/io; -1 where the system does not tell.
long long BytesReadSoFar()
{
#ifdef _WIN32
    // A Windows program under Wine would read the counts of Wine's own process.
    return -1;
#else
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return -1;
#endif
}

// A row hundreds of pieces long, a field over many lines, is read once
// however many reads it takes, on one thread or many.
TEST_F(JsonFromFile, ARowLongerThanManyPiecesIsReadOnce)
{
    std::string text = "h\n1\n\"";
    while (text.size() < 200000) text += "x,\r\n";
    text += "\"\n";
    WriteFile("in.csv", text);
    for (const unsigned threads : {1u, 3u}) {
        CSVStore store;
        store.SetPieceBytes(512);
        store.SetThreads(threads);
        ASSERT_EQ(store.LoadCSVFile(Path("in.csv").string(), true), LoadResult::Loaded);
        const long long before = BytesReadSoFar();
        if (before < 0) GTEST_SKIP() << "the system does not count the bytes read";
        Written(store, "", 3);
        // Reading the count is a read too, of a few hundred bytes.
        const long long read = BytesReadSoFar() - before;
        const auto rows = static_cast<long long>(text.size() - 2);
        EXPECT_GE(read, rows) << threads << " threads";
        EXPECT_LT(read, rows + 1000) << threads << " threads";
    }
}

} // namespace
