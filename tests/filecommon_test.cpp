// Numbered output names, file messages and writing the JSON file.

#include "csvstore.h"
#include "twxfilecommon.h"

#include "support/coretest.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

class NumberedName : public TempDirTest {};

TEST_F(NumberedName, TakesTheFirstFreeNumberOfTheNamePassedIn)
{
    struct Case {
        std::vector<std::string> existing;
        std::string name;
        std::string expected;
    };
    // The lowest free number wins, so with (1) and (3) taken the result is (2). A number already
    // in the name is not counted up but treated as part of it, and the new one goes before the
    // last extension only: a.b.json becomes a.b(1).json.
    const std::vector<Case> cases{
        {{}, "report.json", "report.json"},
        {{"report.json"}, "report.json", "report(1).json"},
        {{"report.json", "report(1).json", "report(3).json"}, "report.json", "report(2).json"},
        {{"report(1).json"}, "report(1).json", "report(1)(1).json"},
        {{"data"}, "data", "data(1)"},
        {{"a.b.json"}, "a.b.json", "a.b(1).json"},
    };
    for (const Case& c : cases) {
        // Runs the fixture's cycle again between cases, so that files of one case do not count as
        // taken names in the next.
        TearDown();
        SetUp();
        for (const std::string& name : c.existing) WriteFile(name, "");
        wxFileName name(Path(c.name).string());
        // True is also the result for a free name, which stays unchanged, as in the first case.
        EXPECT_TRUE(tsFileCommon::MakeNumberedFileName(name));
        EXPECT_EQ(name.GetFullPath(), Path(c.expected).string());
    }
}

TEST_F(NumberedName, AnyEntryTakesANameAndExhaustionFails)
{
    std::filesystem::create_directory(Path("folder.json"));
    // A check that follows links would find no file behind this one or the looping one and call
    // the names free. The link itself has to count.
    std::filesystem::create_symlink("nowhere", Path("broken.json"));
    std::filesystem::create_symlink("looping.json", Path("looping.json"));
    // Opening a pipe to read can block until a writer appears, so its name has to be recognised as
    // taken without opening it.
    ASSERT_EQ(mkfifo(Path("pipe.json").c_str(), 0644), 0);
    std::filesystem::create_symlink("/dev/null", Path("device.json"));
    for (const char* name : {"folder", "broken", "looping", "pipe", "device"}) {
        wxFileName taken(Path(std::string(name) + ".json").string());
        EXPECT_TRUE(tsFileCommon::MakeNumberedFileName(taken));
        EXPECT_EQ(taken.GetFullName(), std::string(name) + "(1).json");
    }

    WriteFile("r.json", "");
    // Together with r.json this takes all numbers up to 9999, where the search gives up. The
    // caller's name must then come back as it was.
    for (int n = 1; n <= 9999; ++n) WriteFile("r(" + std::to_string(n) + ").json", "");
    wxFileName taken(Path("r.json").string());
    EXPECT_FALSE(tsFileCommon::MakeNumberedFileName(taken));
    EXPECT_EQ(taken.GetFullName(), "r.json");
}

TEST(FileMessages, NameThePathAfterTheirText)
{
    LogCapture log;
    tsFileCommon::OpenFailedMessage("/x/a.csv");
    tsFileCommon::FileNotFoundMessage("b.csv");
    tsFileCommon::FileWriteErrorMessage("/c d.json");
    // The path follows on a line of its own, exactly as passed: a relative one stays relative, and
    // a space gets no quotes.
    EXPECT_EQ(log.errors, (std::vector<std::string>{"Error - Failed to open file:\n/x/a.csv",
                                                    "Error - File not found:\nb.csv",
                                                    "Error Writing to File:\n/c d.json"}));
}

class JsonFile : public TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        // The first line supplies the member names. A fatal failure here makes GoogleTest skip the
        // test body.
        ASSERT_TRUE(m_store.ParseCSV("a,b\n1,x\n", true));
    }
    // An empty array name gives a bare array as the document, and the indent -1 puts it on one
    // line.
    bool Save(const std::string& path) { return m_store.SaveAsJSONFile(path, "", -1); }
    mode_t Mode(const std::string& name) const
    {
        struct stat st;
        // lstat() describes a link itself, not its target, which the link test depends on. The
        // result includes the file type, so permission checks mask it with 07777.
        lstat(Path(name).c_str(), &st);
        return st.st_mode;
    }

    CSVStore m_store;
    // A UTF-8 byte order mark comes before the JSON text; the field 1 is written as a number, x as
    // a string.
    const std::string m_expected = "\xEF\xBB\xBF" R"([{"a":1,"b":"x"}])";
};

TEST_F(JsonFile, NewFileGetsOrdinaryPermissionsAndReplacedFileKeepsItsOwn)
{
    // The mask belongs to the whole process, so the old one is kept and put back below. With 022,
    // an ordinary 0666 becomes 0644.
    const mode_t mask = umask(022);
    EXPECT_TRUE(Save(Path("new.json")));
    EXPECT_EQ(ReadFile("new.json"), m_expected);
    EXPECT_EQ(Mode("new.json") & 07777, 0644u);

    WriteFile("old.json", "previous content");
    // Differs from the 0644 of a new file, so the check below can tell kept permissions from fresh
    // ones.
    std::filesystem::permissions(Path("old.json"), std::filesystem::perms(0640));
    // Giving a file to another user takes root's rights, so the owner is checked only in that
    // case.
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(Path("old.json").c_str(), 65534, 65534), 0);
    }
    EXPECT_TRUE(Save(Path("old.json")));
    EXPECT_EQ(ReadFile("old.json"), m_expected);
    EXPECT_EQ(Mode("old.json") & 07777, 0640u);
    struct stat st;
    ASSERT_EQ(stat(Path("old.json").c_str(), &st), 0);
    if (root) {
        EXPECT_EQ(st.st_uid, 65534u) << "the owner of a replaced file stays";
    }
    umask(mask);
    // The two entries are new.json and old.json; a third would be a leftover.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir), {}), 2) << "no temporary file left";
}

TEST_F(JsonFile, WritesThroughALinkAndIntoDevicesInPlace)
{
    WriteFile("target.json", "old");
    std::filesystem::create_symlink("target.json", Path("link.json"));
    EXPECT_TRUE(Save(Path("link.json")));
    // Renaming a finished file over the path would have replaced the link with a regular file and
    // left target.json old.
    EXPECT_TRUE(S_ISLNK(Mode("link.json")));
    EXPECT_EQ(ReadFile("target.json"), m_expected);

    EXPECT_TRUE(Save("/dev/null"));
    struct stat st;
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST_F(JsonFile, FailuresAreReportedAndLeaveNothingBehind)
{
    std::filesystem::create_directory(Path("folder.json"));
    struct Case {
        std::string path;
        std::vector<std::string> errors;
    };
    const std::string missing = Path("missing/out.json").string(), folder = Path("folder.json").string();
    // /dev/full opens normally but fails writes for lack of space, so its first message is about
    // writing. The missing folder and the directory already fail on opening, and an empty path
    // yields the closing message alone.
    const std::vector<Case> cases{
        {"/dev/full", {"Error Writing to File:\n/dev/full", "Error saving to JSON file:\n/dev/full"}},
        {missing, {"Error - Failed to open file:\n" + missing, "Error saving to JSON file:\n" + missing}},
        {folder, {"Error - Failed to open file:\n" + folder, "Error saving to JSON file:\n" + folder}},
        {"", {"Error saving to JSON file:\n"}},
    };
    for (const Case& c : cases) {
        LogCapture log;
        EXPECT_FALSE(Save(c.path)) << c.path;
        EXPECT_EQ(log.errors, c.errors);
    }
    // Just folder.json remains, so the missing parent folder was not created either.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir), {}), 1);
}

TEST_F(JsonFile, NothingLoadedWritesNothing)
{
    LogCapture log;
    CSVStore empty;
    // The path is writable, so the refusal comes from the empty store. It is silent: false, no
    // message and no file.
    EXPECT_FALSE(empty.SaveAsJSONFile(Path("x.json").string(), "", 3));
    EXPECT_TRUE(log.errors.empty());
    EXPECT_FALSE(std::filesystem::exists(Path("x.json")));
}

} // namespace
