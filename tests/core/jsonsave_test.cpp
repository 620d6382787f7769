// Saving the loaded file: a file found not to be UTF-8 part way is saved
// again from the start, a stop leaves nothing, and each failure says what
// became of the save and is logged once.

#include "csvstore.h"
#include "jsonsave.h"

#include "support/coretest.h"
#include "support/jsonoutput.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

// The rows of WriteNotUtf8File before its last.
constexpr int kUtf8Rows = 40;

class JsonSave : public TempDirTest {
protected:
    // A file taken as UTF-8 whose rows are, but for the last, which is
    // Windows-1252 text: the save finds that only when it reaches it.
    void WriteNotUtf8File() const
    {
        std::string text = "name,n\n";
        for (int i = 0; i < kUtf8Rows; ++i) text += "caf\xC3\xA9," + std::to_string(i) + "\n";
        WriteFile("in.csv", text + "na\xEFve,-1\n");
    }

    // Loads in.csv to be saved in pieces of a few bytes on `threads` threads.
    void Load(CSVStore& store, unsigned threads = 1) const
    {
        store.SetPieceBytes(16);
        store.SetThreads(threads);
        ASSERT_EQ(store.LoadCSVFile(Path("in.csv").string(), true), LoadResult::Loaded);
    }
};

// The file of WriteNotUtf8File read as Windows-1252 from its first byte,
// compact: each UTF-8 "é" is two characters.
std::string DecodedAsSingleByte()
{
    std::string json = "[";
    for (int i = 0; i < kUtf8Rows; ++i) json += "{\"n\":" + std::to_string(i) + ",\"name\":\"caf\xC3\x83\xC2\xA9\"},";
    return json + "{\"n\":-1,\"name\":\"na\xC3\xAFve\"}]";
}

// Pieces written before the byte that is not UTF-8 are dropped: the file
// and the text hold the single-byte decoding alone, its rows counted once.
// A writer cannot take back what it was given, so it is not written again.
TEST_F(JsonSave, AFileFoundNotUtf8IsSavedAgainFromTheStart)
{
    WriteNotUtf8File();
    for (const unsigned threads : {1u, 3u}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        LogCapture log;
        CSVStore store;
        Load(store, threads);
        SavedFile saved;
        EXPECT_EQ(SaveJSONFile(store, Path("out.json").string(), "", -1, {}, {}, &saved), SaveResult::Written);
        EXPECT_EQ(ReadFile("out.json"), "\xEF\xBB\xBF" + DecodedAsSingleByte());
        EXPECT_EQ(saved.rows.rows, kUtf8Rows + 1u);
        EXPECT_EQ(saved.rows.lineEnds, kUtf8Rows + 2u) << "the header line's and each row's";
        EXPECT_EQ(FilesInFolder(), 2u) << "no temporary file left";

        Load(store, threads);
        std::string json;
        EXPECT_EQ(WriteJSONText(store, json, "", -1, kAllRows), SaveResult::Written);
        EXPECT_EQ(json, DecodedAsSingleByte());

        Load(store, threads);
        StringSink sink;
        JsonWriter writer(sink, -1);
        EXPECT_FALSE(WriteJSON(store, writer, ""));
        EXPECT_TRUE(log.errors.empty());
    }
}

// A file in UTF-8 is checked as it is converted: a forced UTF-8 makes a bad
// byte there an error, as a mark does, not a sign of Windows-1252.
TEST_F(JsonSave, ABadByteUnderForcedUtf8IsAnError)
{
    WriteFile("in.csv", "a\n1\n\xE9\n");
    CSVStore store;
    ASSERT_EQ(store.LoadCSVFile(Path("in.csv").string(), true, CsvDialect{',', "utf-8"}), LoadResult::Loaded);
    LogCapture log;
    EXPECT_EQ(SaveJSONFile(store, Path("out.json").string(), "", 3), SaveResult::InputFailed);
    EXPECT_EQ(log.errors, (std::vector<std::string>{"Invalid UTF-8 text at byte 4",
                                                    "Error Reading CSV File:\n" + Path("in.csv").string()}));
    EXPECT_FALSE(std::filesystem::exists(Path("out.json")));
}

// A stop asked by progress is Stopped, logged by no one: no output and no
// temporary file appear, and an existing output stays as it was, whether
// the stop comes at once, part way, or once the save has started again.
TEST_F(JsonSave, AStopLeavesNoFile)
{
    WriteNotUtf8File();
    struct Case {
        const char* when;
        // Whether to go on, told how far the save is.
        std::function<bool(std::uint64_t done)> goOn;
    };
    int calls = 0;
    std::uint64_t last = 0;
    const std::vector<Case> cases{
        {"at once", [](std::uint64_t) { return false; }},
        {"part way", [&](std::uint64_t) { return ++calls < 4; }},
        {"started again", [&](std::uint64_t done) { return std::exchange(last, done) < done; }},
    };
    for (const bool existing : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "stop " << c.when << (existing ? ", over a file" : ""));
            if (existing) WriteFile("out.json", "previous");
            calls = 0;
            last = 0;
            CSVStore store;
            Load(store);
            LogCapture log;
            const ProgressCallback progress = [&](std::uint64_t done, std::uint64_t) { return c.goOn(done); };
            EXPECT_EQ(SaveJSONFile(store, Path("out.json").string(), "", 3, progress), SaveResult::Stopped);
            EXPECT_TRUE(log.errors.empty());
            EXPECT_EQ(std::filesystem::exists(Path("out.json")), existing);
            if (existing) {
                EXPECT_EQ(ReadFile("out.json"), "previous");
            }
            EXPECT_EQ(FilesInFolder(), existing ? 2u : 1u) << "no temporary file left";
        }
    }
}

// An output that cannot be written is OutputFailed, its failure logged
// once, also where the save started again before it failed.
TEST_F(JsonSave, AnOutputThatCannotBeWrittenFailsOnce)
{
    WriteNotUtf8File();
    const std::string missing = (Path("missing") / "out.json").string();
    struct Case {
        std::string path;
        std::string firstMessage;
    };
    const std::vector<Case> cases{
        {missing, "Error - Failed to open file:\n" + missing + "\n"},
#ifndef _WIN32
        // A device is written in place; the document fails when it is flushed.
        {"/dev/full", "Error Writing to File:\n/dev/full\nNo space left on device"},
#endif
    };
    for (const Case& c : cases) {
        CSVStore store;
        Load(store);
        LogCapture log;
        EXPECT_EQ(SaveJSONFile(store, c.path, "", 3), SaveResult::OutputFailed) << c.path;
        ASSERT_EQ(log.errors.size(), 2u) << c.path;
        EXPECT_EQ(log.errors[0].rfind(c.firstMessage, 0), 0u) << log.errors[0];
        EXPECT_EQ(log.errors[1], "Error saving to JSON file:\n" + c.path);
    }
    EXPECT_EQ(FilesInFolder(), 1u);
}

TEST_F(JsonSave, NothingLoadedWritesNothing)
{
    LogCapture log;
    CSVStore empty;
    EXPECT_FALSE(empty.SaveAsJSONFile(Path("x.json").string(), "", 3));
    EXPECT_TRUE(log.errors.empty());
    EXPECT_FALSE(std::filesystem::exists(Path("x.json")));
}

} // namespace
