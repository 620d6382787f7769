// The road of one file that both programs take: options, messages, stopping.

#include "conversion.h"

#include "support/coretest.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>
#include <tuple>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

class Conversion : public TempDirTest {
protected:
    ConversionResult Convert(const ConversionOptions& options, const ProgressCallback& progress = {})
    {
        return tsConversion::ConvertFile(Path("in.csv").string(), Path("out.json").string(), options, progress).result;
    }
    // Tests that choose the number of threads leave the choice to the next one, even when they fail.
    void TearDown() override
    {
        SetEnvironment("ROWSMITH_THREADS", "");
        TempDirTest::TearDown();
    }
};

ConversionOptions Replacing()
{
    ConversionOptions options;
    options.overwrite = true;
    return options;
}

ConversionOptions Options(bool header, bool simpleArray, const char* arrayName, bool compact)
{
    ConversionOptions options = Replacing();
    options.firstLineIsHeader = header;
    options.simpleArray = simpleArray;
    options.arrayName = arrayName;
    options.compactJSON = compact;
    return options;
}

// Put on the disk before it is named, converted on `threads` threads: the
// same document.
ConversionOptions Synced(unsigned threads)
{
    ConversionOptions options = Replacing();
    options.sync = true;
    options.threads = threads;
    return options;
}

TEST_F(Conversion, OptionsShapeTheDocument)
{
    WriteFile("in.csv", "name,n\nBob,1\n");
    const std::string bom = "\xEF\xBB\xBF";
    const std::vector<std::pair<ConversionOptions, std::string>> cases{
        {Replacing(), bom + "[\n   {\n      \"n\": 1,\n      \"name\": \"Bob\"\n   }\n]"},
        {Options(true, true, "", true), bom + R"([{"n":1,"name":"Bob"}])"},
        {Options(false, true, "", true), bom + R"([["name","n"],["Bob",1]])"},
        {Options(true, false, "rows", true), bom + R"({"rows":[{"n":1,"name":"Bob"}]})"},
        {Options(true, true, "rows", true), bom + R"([{"n":1,"name":"Bob"}])"},
        {Options(false, false, "rows", false), bom + "{\n   \"rows\": [\n      [\n         \"name\",\n         \"n\"\n"
                                                      "      ],\n      [\n         \"Bob\",\n         1\n      ]\n   ]\n}"},
        {Synced(1), bom + "[\n   {\n      \"n\": 1,\n      \"name\": \"Bob\"\n   }\n]"},
        {Synced(3), bom + "[\n   {\n      \"n\": 1,\n      \"name\": \"Bob\"\n   }\n]"},
    };
    for (const auto& [options, json] : cases) {
        LogCapture log;
        EXPECT_EQ(Convert(options), ConversionResult::Converted);
        EXPECT_EQ(ReadFile("out.json"), AsStoredText(json));
        EXPECT_TRUE(log.errors.empty());
    }
}

TEST_F(Conversion, KeepsTheInputDateOnlyWhenAsked)
{
    WriteFile("in.csv", "a\n1\n");
    // Years back, to a fraction of a second (in 100 ns steps, which Windows
    // keeps too).
    const auto then = std::filesystem::last_write_time(Path("in.csv")) - std::chrono::hours(24 * 365 * 20) -
                      std::chrono::nanoseconds(123456700);
    std::filesystem::last_write_time(Path("in.csv"), then);
    const auto kept = std::filesystem::last_write_time(Path("in.csv"));
    for (const bool keep : {false, true}) {
        ConversionOptions options = Replacing();
        options.keepDateTime = keep;
        ASSERT_EQ(Convert(options), ConversionResult::Converted);
        EXPECT_EQ(std::filesystem::last_write_time(Path("out.json")) == kept, keep);
    }
}

TEST_F(Conversion, WithoutOverwriteATakenNameGivesANumberedFileAndItGetsTheDate)
{
    WriteFile("in.csv", "a\n1\n");
    std::filesystem::last_write_time(Path("in.csv"), std::filesystem::last_write_time(Path("in.csv")) - std::chrono::hours(1000));
    const auto kept = std::filesystem::last_write_time(Path("in.csv"));
    WriteFile("out.json", "previous");
#ifdef _WIN32
    std::filesystem::create_directory(Path("out(1).json"));
#else
    std::filesystem::create_symlink("nowhere", Path("out(1).json"));
#endif
    ConversionOptions options;
    options.keepDateTime = true;
    ASSERT_EQ(Convert(options), ConversionResult::Converted);
    EXPECT_EQ(ReadFile("out.json"), "previous");
    EXPECT_FALSE(std::filesystem::exists(Path("nowhere")));
    EXPECT_EQ(ReadFile("out(2).json"), AsStoredText("\xEF\xBB\xBF[\n   {\n      \"a\": 1\n   }\n]"));
    EXPECT_EQ(std::filesystem::last_write_time(Path("out(2).json")), kept);
}

TEST_F(Conversion, EachFailureIsLoggedWhereFoundThenWithItsPath)
{
    {
        LogCapture log;
        EXPECT_EQ(Convert(ConversionOptions()), ConversionResult::Failed);
        EXPECT_EQ(log.errors, (std::vector<std::string>{"Error - File not found:\n" + Path("in.csv").string(),
                                                        "Failed to load CSV file:\n" + Path("in.csv").string()}));
    }
    WriteFile("in.csv", "a\n1\n");
    std::filesystem::create_directory(Path("out.json"));
    LogCapture log;
    EXPECT_EQ(Convert(Replacing()), ConversionResult::Failed);
    ASSERT_FALSE(log.errors.empty());
    EXPECT_EQ(log.errors.back(), "Error saving JSON file:\n" + Path("out.json").string());
}

// Whether the text is UTF-8 is decided for the whole file, though a big
// file is checked piece by piece as it is converted: a byte that is not
// UTF-8 far into it makes the whole file single-byte text, and behind a
// UTF-8 mark it is an error that leaves the old output as it was.
TEST_F(Conversion, ABadByteFarIntoTheFileDecidesForTheWholeFile)
{
    std::string rows;
    while (rows.size() < (3u << 20)) rows += "caf\xC3\xA9," + std::to_string(rows.size()) + "\n";
    rows += "na\xEFve,1\n";
    const std::string bom = "\xEF\xBB\xBF";
    for (const char* threads : {"1", "2"}) {
        SetEnvironment("ROWSMITH_THREADS", threads);
        WriteFile("in.csv", rows);
        {
            LogCapture log;
            EXPECT_EQ(Convert(Options(false, true, "", true)), ConversionResult::Converted);
            const std::string json = ReadFile("out.json");
            EXPECT_EQ(json.rfind(bom + "[[\"caf\xC3\x83\xC2\xA9\",0],", 0), 0u) << json.substr(0, 40);
            const std::string last = ",[\"na\xC3\xAFve\",1]]";
            EXPECT_EQ(json.substr(json.size() - last.size()), last);
            EXPECT_TRUE(log.errors.empty());
        }
        WriteFile("in.csv", bom + rows);
        WriteFile("out.json", "previous");
        LogCapture log;
        EXPECT_EQ(Convert(Replacing()), ConversionResult::Failed);
        ASSERT_EQ(log.errors.size(), 3u);
        const std::string where = "Invalid UTF-8 text at byte " + std::to_string(bom.size() + rows.size() - 6);
        EXPECT_EQ(log.errors[0].rfind(where, 0), 0u) << log.errors[0];
        EXPECT_EQ(log.errors[1], "Error Reading CSV File:\n" + Path("in.csv").string());
        EXPECT_EQ(log.errors[2], "Failed to load CSV file:\n" + Path("in.csv").string());
        EXPECT_EQ(ReadFile("out.json"), "previous");
        EXPECT_EQ(FilesInFolder(), 2u) << "no temporary file left";
    }
}

// A preview is the document of a file that holds only the rows it shows,
// in every shape: rows over several lines, empty lines and CR LF count as
// a conversion reads them.
TEST_F(Conversion, APreviewIsTheDocumentOfTheFirstRows)
{
    std::string header = "id,note\r\n";
    std::vector<std::string> rows;
    for (int i = 0; i < 80; ++i)
        rows.push_back(std::to_string(i) + (i % 7 == 0 ? ",\"two\r\nlines, \"\"quoted\"\"\"\r\n\r\n" : ",plain\r\n"));
    std::string all = header;
    for (const std::string& row : rows) all += row;
    WriteFile("whole.csv", all);
    ConversionOptions named = Replacing();
    named.simpleArray = false;
    named.arrayName = "rows";
    ConversionOptions lines = Replacing();
    lines.jsonLines = true;
    ConversionOptions noHeader = Options(false, true, "", true);
    for (const ConversionOptions& options : {Replacing(), named, lines, noHeader}) {
        for (const std::size_t count : {std::size_t{1}, std::size_t{50}, std::size_t{200}}) {
            SCOPED_TRACE(testing::Message() << "rows " << count << ", indent " << options.compactJSON << options.jsonLines);
            std::string first = header;
            for (std::size_t i = 0; i < std::min(count - !options.firstLineIsHeader, rows.size()); ++i) first += rows[i];
            WriteFile("in.csv", first);
            ConversionOptions unmarked = options;
            unmarked.byteOrderMark = false;
            ASSERT_EQ(Convert(unmarked), ConversionResult::Converted);
            LogCapture log;
            const ConversionPreview preview = tsConversion::Preview(Path("whole.csv").string(), options, count);
            EXPECT_EQ(preview.result, ConversionResult::Converted);
            EXPECT_EQ(AsStoredText(preview.text.utf8_string()), ReadFile("out.json"));
            EXPECT_TRUE(log.errors.empty());
        }
    }
}

// The rows shown are decoded as the conversion decodes the whole file: a
// byte that is not UTF-8 far behind them makes an unmarked file
// Windows-1252 and fails a file marked as UTF-8, with the conversion's
// messages. The check of the whole file may be stopped.
TEST_F(Conversion, APreviewDecodesAsTheWholeFileCallsFor)
{
    std::string rows = "a\n";
    while (rows.size() < (8u << 20)) rows += "caf\xC3\xA9\n";
    rows += "na\xEFve\n";
    const std::string path = Path("in.csv").string();
    const ConversionOptions options = Options(true, true, "", true);
    WriteFile("in.csv", rows);
    ConversionPreview preview = tsConversion::Preview(path, options, 2);
    EXPECT_EQ(preview.result, ConversionResult::Converted);
    EXPECT_EQ(preview.text.utf8_string(), "[{\"a\":\"caf\xC3\x83\xC2\xA9\"},{\"a\":\"caf\xC3\x83\xC2\xA9\"}]");

    WriteFile("in.csv", "\xEF\xBB\xBF" + rows);
    LogCapture log;
    EXPECT_EQ(Convert(options), ConversionResult::Failed);
    preview = tsConversion::Preview(path, options, 2);
    EXPECT_EQ(preview.result, ConversionResult::Failed);
    std::string messages;
    for (const std::string& error : log.errors) messages += (messages.empty() ? "" : "\n\n") + error;
    EXPECT_EQ(preview.text.utf8_string(), messages);
    EXPECT_EQ(log.errors.size(), 3u) << "the preview logs nothing";

    std::uint64_t checked = 0;
    preview = tsConversion::Preview(path, options, 2, [&](std::uint64_t done, std::uint64_t) {
        checked = done;
        return done == 0;
    });
    EXPECT_EQ(preview.result, ConversionResult::Stopped);
    EXPECT_GT(checked, 0u);
    EXPECT_LT(checked, rows.size());
    EXPECT_TRUE(preview.text.empty());
}

// What cannot be converted shows the messages a conversion would log, and
// nothing reaches the log; a file that is not text is one of them.
TEST_F(Conversion, APreviewOfWhatCannotBeConvertedIsTheMessages)
{
    const std::string path = Path("in.csv").string();
    const std::string unread = "Error Reading CSV File:\n" + path + "\n\nFailed to load CSV file:\n" + path;
    ConversionOptions unknown;
    unknown.encoding = "no-such-encoding";
    const std::vector<std::tuple<std::string, ConversionOptions, std::string>> cases = {
        {"", ConversionOptions(), unread},
        {"a\n", ConversionOptions(), unread},
        {"a\n1\n", unknown, "Error - Unknown encoding:\nno-such-encoding\n\nFailed to load CSV file:\n" + path},
        // A picture: its header line ends before its first NUL byte.
        {std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), ConversionOptions(),
         "Binary data (a NUL byte) at byte 8\n\n" + unread},
    };
    for (const auto& [bytes, options, messages] : cases) {
        WriteFile("in.csv", bytes);
        LogCapture log;
        const ConversionPreview preview = tsConversion::Preview(path, options, 50);
        EXPECT_EQ(preview.result, ConversionResult::Failed);
        EXPECT_EQ(preview.text.utf8_string(), messages);
        EXPECT_TRUE(log.errors.empty());
    }
}

// The report says what was written and what was found: ragged rows on
// their lines, renamed headers, and how the bytes were decoded, the same on
// one thread and many. A numbered name taken is the one reported.
TEST_F(Conversion, ReportsWhatItFound)
{
    const std::string csv = "id,name,id\r\n1,caf\xE9\r\n2,b,c,d\r\n\r\n3,\"two\r\nlines\",x\r\n4\r\n";
    WriteFile("in.csv", csv);
    WriteFile("out.json", "previous");
    for (const char* threads : {"1", "2"}) {
        SetEnvironment("ROWSMITH_THREADS", threads);
        ConversionOptions options;
        const ConversionReport report =
            tsConversion::ConvertFile(Path("in.csv").string(), Path("out.json").string(), options);
        ASSERT_EQ(report.result, ConversionResult::Converted);
        EXPECT_EQ(report.outputPath, wxString(Path(std::string("out(") + threads + ").json").string()));
        EXPECT_EQ(report.rows, 4u);
        EXPECT_EQ(report.columns, 4u);
        EXPECT_EQ(report.shortRows.count, 2u);
        EXPECT_EQ(report.shortRows.firstLines, (std::vector<std::uint64_t>{2, 7}));
        EXPECT_EQ(report.longRows.count, 1u);
        EXPECT_EQ(report.longRows.firstLines, (std::vector<std::uint64_t>{3}));
        ASSERT_EQ(report.renamedColumns.size(), 1u);
        EXPECT_EQ(report.renamedColumns[0].first, "id");
        EXPECT_EQ(report.renamedColumns[0].second, "id(1)");
        EXPECT_EQ(report.decoding, Decoding::Fallback);
        EXPECT_EQ(report.encoding, "Windows-1252");
        EXPECT_EQ(report.inputBytes, csv.size());
        EXPECT_GT(report.seconds, 0.0);
    }
}

TEST_F(Conversion, ReportsTheDecoding)
{
    struct Case {
        std::string bytes;
        const char* encoding;
        Decoding decoding;
        const char* name;
    };
    const std::vector<Case> cases{
        {"a\n\xC3\xA9\n", "", Decoding::Utf8, "UTF-8"},
        {"\xEF\xBB\xBF" "a\n1\n", "", Decoding::Mark, "UTF-8"},
        {Bytes({0xFF, 0xFE, 'a', 0, '\n', 0, '1', 0}), "", Decoding::Mark, "UTF-16LE"},
        {"a\n\xE9\n", "iso-8859-15", Decoding::Named, "iso-8859-15"},
    };
    for (const Case& c : cases) {
        WriteFile("in.csv", c.bytes);
        ConversionOptions options = Replacing();
        options.encoding = c.encoding;
        const ConversionReport report =
            tsConversion::ConvertFile(Path("in.csv").string(), Path("out.json").string(), options);
        EXPECT_EQ(report.decoding, c.decoding) << c.name;
        EXPECT_EQ(report.encoding, c.name);
        EXPECT_EQ(report.rows, 1u) << c.name;
    }
}

// Stopping part way, on the calling thread and on workers alike.
TEST_F(Conversion, StoppedPartWayLeavesTheOldOutputAndNoOtherFile)
{
    std::string csv = "id,text\n";
    while (csv.size() < (8u << 20)) csv += std::to_string(csv.size()) + ",\"some text, \"\"quoted\"\"\"\n";
    WriteFile("in.csv", csv);
    for (const char* threads : {"1", "2"}) {
        SetEnvironment("ROWSMITH_THREADS", threads);
        WriteFile("out.json", "previous");
        std::vector<std::uint64_t> heard;
        LogCapture log;
        const ConversionResult result = Convert(Replacing(), [&](std::uint64_t done, std::uint64_t total) {
            heard.push_back(done);
            EXPECT_EQ(total, csv.size());
            return done == 0;
        });
        EXPECT_EQ(result, ConversionResult::Stopped);
        EXPECT_TRUE(log.errors.empty());
        EXPECT_EQ(ReadFile("out.json"), "previous");
        EXPECT_EQ(FilesInFolder(), 2u) << "no temporary file left";
        ASSERT_FALSE(heard.empty());
        EXPECT_GT(heard.back(), 0u);
        EXPECT_LT(heard.back(), csv.size());
    }
}

#ifndef _WIN32
// What writes into the pipe at `path` while a conversion reads it: with
// `rows`, some megabytes of rows; else nothing, unless the conversion is
// still waiting after five seconds, when a writer comes and goes, so that
// a wait that hears no stop ends all the same.
void FeedPipe(const std::filesystem::path& path, bool rows, const std::atomic<bool>& ended)
{
    const auto openWriter = [&path] { return open(path.c_str(), O_WRONLY | O_NONBLOCK); };
    int writer = -1;
    if (rows) {
        // The pipe opens for writing once the conversion has it open for reading.
        while (!ended && (writer = openWriter()) < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } else {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!ended && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!ended) writer = openWriter();
    }
    if (writer < 0) return;
    fcntl(writer, F_SETFL, 0);
    std::string block = "a,b\n";
    while (block.size() < (1u << 16)) block += "1,2\n";
    // Once the conversion has let the pipe go, a write fails (SIGPIPE is ignored).
    for (int n = 0; rows && n < 128 && write(writer, block.data(), block.size()) > 0; ++n) {
    }
    close(writer);
}

// A stop is heard while a pipe waits for its writer and while one is
// copied, as in a save: nothing is written and nothing logged.
TEST_F(Conversion, AStopEndsTheWaitForAPipeAndItsCopy)
{
    ASSERT_EQ(mkfifo(Path("in.csv").c_str(), 0644), 0);
    const auto sigpipe = std::signal(SIGPIPE, SIG_IGN);
    for (const bool rows : {false, true}) {
        std::atomic<bool> ended{false};
        std::thread feeder(FeedPipe, Path("in.csv"), rows, std::cref(ended));
        int asked = 0;
        LogCapture log;
        const auto start = std::chrono::steady_clock::now();
        const ConversionResult result = Convert(Replacing(), [&](std::uint64_t done, std::uint64_t total) {
            EXPECT_EQ(done + total, 0u) << "the input was loaded";
            return ++asked < 3;
        });
        const auto took = std::chrono::steady_clock::now() - start;
        ended = true;
        feeder.join();
        EXPECT_EQ(result, ConversionResult::Stopped) << rows;
        EXPECT_LT(took, std::chrono::seconds(2)) << rows;
        EXPECT_TRUE(log.errors.empty()) << rows;
        EXPECT_EQ(FilesInFolder(), 1u) << rows;
    }
    std::signal(SIGPIPE, sigpipe);
}
#endif

} // namespace

namespace {

struct OptionSet {
    const char* name;
    ConversionOptions options;
    std::string json;
};

void PrintTo(const OptionSet& set, std::ostream* os)
{
    *os << set.name;
}

// Each choice beyond the defaults, alone and together with the others, on
// one file that shows them all: a semicolon inside quotes, an empty field,
// a leading zero, a trailing zero, an integer beyond 32 bits, a header
// whose order is not the byte order.
std::vector<OptionSet> OptionSets()
{
    const std::string bom = "\xEF\xBB\xBF";
    std::vector<OptionSet> sets;
    const auto add = [&](const char* name, const std::function<void(ConversionOptions&)>& set, std::string json) {
        ConversionOptions options = Options(true, true, "", true);
        options.separator = ';';
        set(options);
        sets.push_back({name, options, json});
    };
    add("semicolon", [](ConversionOptions&) {},
        bom + R"([{"id":7,"name":"Smith; J","score":1.5},{"id":42,"name":"","score":2147483648.0}])");
    add("detected_in_file_order", [](ConversionOptions& o) { o.separator = kDetectSeparator, o.keepOrder = true; },
        bom + R"([{"name":"Smith; J","id":7,"score":1.5},{"name":"","id":42,"score":2147483648.0}])");
    add("lines", [](ConversionOptions& o) { o.jsonLines = true; },
        "{\"id\":7,\"name\":\"Smith; J\",\"score\":1.5}\n{\"id\":42,\"name\":\"\",\"score\":2147483648.0}\n");
    add("lines_over_pretty_and_a_named_array",
        [](ConversionOptions& o) { o.jsonLines = true, o.compactJSON = false, o.simpleArray = false, o.arrayName = "rows"; },
        "{\"id\":7,\"name\":\"Smith; J\",\"score\":1.5}\n{\"id\":42,\"name\":\"\",\"score\":2147483648.0}\n");
    add("no_byte_order_mark", [](ConversionOptions& o) { o.byteOrderMark = false; },
        R"([{"id":7,"name":"Smith; J","score":1.5},{"id":42,"name":"","score":2147483648.0}])");
    add("no_byte_order_mark_pretty_in_a_named_array",
        [](ConversionOptions& o) { o.byteOrderMark = false, o.compactJSON = false, o.simpleArray = false, o.arrayName = "r"; },
        "{\n   \"r\": [\n      {\n         \"id\": 7,\n         \"name\": \"Smith; J\",\n         \"score\": 1.5\n      },\n"
        "      {\n         \"id\": 42,\n         \"name\": \"\",\n         \"score\": 2147483648.0\n      }\n   ]\n}");
    add("exact", [](ConversionOptions& o) { o.typing = Typing::Exact; },
        bom + R"([{"id":"007","name":"Smith; J","score":"1.50"},{"id":42,"name":"","score":2147483648}])");
    add("text_and_null", [](ConversionOptions& o) { o.typing = Typing::Text, o.emptyAsNull = true; },
        bom + R"([{"id":"007","name":"Smith; J","score":"1.50"},{"id":"42","name":null,"score":"2147483648"}])");
    add("arrays_exact_and_null",
        [](ConversionOptions& o) { o.firstLineIsHeader = false, o.typing = Typing::Exact, o.emptyAsNull = true; },
        bom + R"([["name","id","score"],["Smith; J","007","1.50"],[null,42,2147483648]])");
    add("all_together",
        [](ConversionOptions& o) {
            o.separator = kDetectSeparator, o.jsonLines = true, o.keepOrder = true, o.typing = Typing::Exact,
            o.emptyAsNull = true, o.encoding = "utf-8";
        },
        "{\"name\":\"Smith; J\",\"id\":\"007\",\"score\":\"1.50\"}\n{\"name\":null,\"id\":42,\"score\":2147483648}\n");
    add("pretty_in_file_order",
        [](ConversionOptions& o) { o.compactJSON = false, o.keepOrder = true, o.typing = Typing::Text; },
        bom + "[\n   {\n      \"name\": \"Smith; J\",\n      \"id\": \"007\",\n      \"score\": \"1.50\"\n   },\n"
              "   {\n      \"name\": \"\",\n      \"id\": \"42\",\n      \"score\": \"2147483648\"\n   }\n]");
    return sets;
}

class OptionSetConversion : public Conversion, public ::testing::WithParamInterface<OptionSet> {};

TEST_P(OptionSetConversion, GivesTheWholeDocument)
{
    WriteFile("in.csv", "name;id;score\r\n\"Smith; J\";007;1.50\r\n;42;2147483648\r\n");
    LogCapture log;
    EXPECT_EQ(Convert(GetParam().options), ConversionResult::Converted);
    EXPECT_EQ(ReadFile("out.json"), AsStoredText(GetParam().json));
    EXPECT_TRUE(log.errors.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, OptionSetConversion, ::testing::ValuesIn(OptionSets()),
                         [](const auto& test) { return std::string(test.param.name); });

} // namespace
