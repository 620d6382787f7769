// Numbered output names, names from input names, and file messages.

#include "csvstore.h"
#include "twxfilecommon.h"

#include "support/coretest.h"

#include <cerrno>
#include <fstream>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

class NumberedName : public TempDirTest {};

TEST_F(NumberedName, TakesTheFirstFreeNumberOfTheNamePassedIn)
{
    struct Case {
        std::vector<std::string> existing;
        std::string name;
        std::string expected;
    };
    const std::vector<Case> cases{
        {{}, "report.json", "report.json"},
        {{"report.json"}, "report.json", "report(1).json"},
        {{"report.json", "report(1).json", "report(3).json"}, "report.json", "report(2).json"},
        {{"report(1).json"}, "report(1).json", "report(1)(1).json"},
        {{"data"}, "data", "data(1)"},
        {{"a.b.json"}, "a.b.json", "a.b(1).json"},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        for (const std::string& name : c.existing) WriteFile(name, "");
        wxFileName name(Path(c.name).string());
        EXPECT_TRUE(tsFileCommon::MakeNumberedFileName(name));
        EXPECT_EQ(name.GetFullPath(), Path(c.expected).string());
    }
}

TEST_F(NumberedName, AnyEntryTakesANameAndExhaustionFails)
{
    std::filesystem::create_directory(Path("folder.json"));
#ifdef _WIN32
    for (const char* name : {"folder"}) {
#else
    std::filesystem::create_symlink("nowhere", Path("broken.json"));
    std::filesystem::create_symlink("looping.json", Path("looping.json"));
    ASSERT_EQ(mkfifo(Path("pipe.json").c_str(), 0644), 0);
    std::filesystem::create_symlink("/dev/null", Path("device.json"));
    for (const char* name : {"folder", "broken", "looping", "pipe", "device"}) {
#endif
        wxFileName taken(Path(std::string(name) + ".json").string());
        EXPECT_TRUE(tsFileCommon::MakeNumberedFileName(taken));
        EXPECT_EQ(taken.GetFullName(), std::string(name) + "(1).json");
    }

    WriteFile("r.json", "");
    for (int n = 1; n <= 9999; ++n) WriteFile("r(" + std::to_string(n) + ").json", "");
    wxFileName taken(Path("r.json").string());
    EXPECT_FALSE(tsFileCommon::MakeNumberedFileName(taken));
    EXPECT_EQ(taken.GetFullName(), "r.json");
}

// The system's reason, when it gave one, is one line after the path.
// The system's codes for two failures, as the platform reports them.
#ifdef _WIN32
const platform::SystemError kDenied = ERROR_ACCESS_DENIED;
const platform::SystemError kMissing = ERROR_FILE_NOT_FOUND;
#else
const platform::SystemError kDenied = EACCES;
const platform::SystemError kMissing = ENOENT;
#endif

TEST(FileMessages, NameThePathAfterTheirTextThenTheReason)
{
    const std::string reason = platform::ErrorText(kDenied);
    ASSERT_FALSE(reason.empty());
    EXPECT_EQ(reason.find('\n'), std::string::npos) << reason;
    LogCapture log;
    tsFileCommon::OpenFailedMessage("/x/a.csv");
    tsFileCommon::FileNotFoundMessage("b.csv");
    tsFileCommon::FileWriteErrorMessage("/c d.json");
    tsFileCommon::ReadErrorMessage("e.csv", kDenied);
    EXPECT_EQ(log.errors, (std::vector<std::string>{"Error - Failed to open file:\n/x/a.csv",
                                                    "Error - File not found:\nb.csv",
                                                    "Error Writing to File:\n/c d.json",
                                                    "Error Reading CSV File:\ne.csv\n" + reason}));
}

// A name in a message shows its control characters as the bytes they are:
// neither an escape sequence nor a line break reaches the terminal.
TEST(FileMessages, ShowControlCharactersInNamesAsBytes)
{
    const std::vector<std::pair<std::string, std::string>> cases{
        {"plain caf\xC3\xA9.csv", "plain caf\xC3\xA9.csv"},
        {"a\x1B]0;t\x07.csv", "a\\x1B]0;t\\x07.csv"},
        {"two\nlines\r\t", "two\\x0Alines\\x0D\\x09"},
        {"del\x7F c1\xC2\x9B", "del\\x7F c1\\xC2\\x9B"},
    };
    for (const auto& [name, shown] : cases)
        EXPECT_EQ(tsFileCommon::Shown(wxString::FromUTF8(name)).utf8_string(), shown) << shown;
    LogCapture log;
    tsFileCommon::FileNotFoundMessage(wxString::FromUTF8("x\ny.csv"));
    EXPECT_EQ(log.errors, std::vector<std::string>{"Error - File not found:\nx\\x0Ay.csv"});
}

TEST(FileMessages, AFailedTimeStampSaysWhy)
{
    LogCapture log;
    EXPECT_FALSE(tsFileCommon::CopyModificationTime("no such input.csv", "out.json"));
    EXPECT_EQ(log.errors, (std::vector<std::string>{"Error - Failed to copy the last modified date and time to file:\n"
                                                    "out.json\n" +
                                                    platform::ErrorText(kMissing)}));
}

// Output names from input names.

TEST(RemoveExtension, DropsTheLastExtensionAndTrailingDots)
{
    const std::pair<wxString, wxString> cases[] = {
        {"report.final.csv", "report.final"}, {"name..csv", "name"},   {"archive.", "archive"},
        {".hidden", ".hidden"},               {"dir.v2\\name", "dir.v2\\name"}, {"plain", "plain"},
        {"C:\\data\\in.csv", "C:\\data\\in"},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(tsFileCommon::RemoveExtension(name, ""), expected) << name;
}

TEST(RemoveExtension, CutsAtAMarkerInTheLastComponent)
{
    EXPECT_EQ(tsFileCommon::RemoveExtension("data_v2.tar.gz", ".tar"), "data_v2");
    EXPECT_EQ(tsFileCommon::RemoveExtension("data.tar.gz", "_none"), "data.tar.gz") << "marker absent: whole name";
    EXPECT_EQ(tsFileCommon::RemoveExtension("x_y\\data.csv", "_y"), "x_y\\data.csv") << "marker in a folder";
}

TEST(StripTrailingChars, RemovesOnlyTrailingMembersOfTheSet)
{
    wxString text = "a.b. .";
    tsFileCommon::StripTrailingChars(text, ". ");
    EXPECT_EQ(text, "a.b");
    tsFileCommon::StripTrailingChars(text, "");
    EXPECT_EQ(text, "a.b");
    wxString all = "...";
    tsFileCommon::StripTrailingChars(all, ".");
    EXPECT_EQ(all, "");
}

TEST(NormalizedName, IsTheFinalComponent)
{
    EXPECT_EQ(tsFileCommon::GetNormalizedName("in/../out/./data.csv"), "data.csv");
    EXPECT_EQ(tsFileCommon::GetNormalizedName("~/notes.txt"), "notes.txt");
    EXPECT_EQ(tsFileCommon::GetNormalizedName("price$HOME.csv"), "price$HOME.csv");
    EXPECT_EQ(tsFileCommon::GetNormalizedName("x${USER}y%PATH%.csv"), "x${USER}y%PATH%.csv");
}

} // namespace
