// Publishing the JSON file: it appears complete or not at all, through links
// and into devices, with the permissions a file of its kind gets.

#include "csvstore.h"
#include "platform.h"
#include "twxfilecommon.h"

#include "support/coretest.h"

#include <fstream>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

class JsonFile : public TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        ASSERT_TRUE(m_store.ParseCSV("a,b\n1,x\n", true));
    }
    bool Save(const wxString& path) { return m_store.SaveAsJSONFile(path, "", -1); }
#ifndef _WIN32
    mode_t Mode(const std::string& name) const
    {
        struct stat st;
        lstat(Path(name).c_str(), &st);
        return st.st_mode;
    }
#endif

    CSVStore m_store;
    const std::string m_expected = "\xEF\xBB\xBF" R"([{"a":1,"b":"x"}])";
};

// Names beyond the ANSI code page of Windows, beyond the Basic Multilingual
// Plane too, in the input's name, the output's and the column names.
TEST_F(JsonFile, AnyNameReadsAndWrites)
{
    const std::string name = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xF0\x9F\x98\x80";
    const auto path = [&](const char* extension) { return m_dir / std::filesystem::u8path(name + extension); };
    std::ofstream(path(".csv"), std::ios::binary) << name << "\n1\n";
    CSVStore store;
    ASSERT_EQ(store.LoadCSVFile(wxString::FromUTF8(path(".csv").u8string()), true), LoadResult::Loaded);
    ASSERT_TRUE(store.SaveAsJSONFile(wxString::FromUTF8(path(".json").u8string()), wxString::FromUTF8(name), -1));
    EXPECT_EQ(ReadBytes(path(".json")), "\xEF\xBB\xBF{\"" + name + "\":[{\"" + name + "\":1}]}");
}

#ifdef _WIN32
// What Windows has where Linux has permissions: the read-only attribute, and
// a file that another program holds open without sharing it.
TEST_F(JsonFile, ReadOnlyAndLockedFilesAreLeftAsTheyWere)
{
    WriteFile("readonly.json", "old");
    ASSERT_TRUE(SetFileAttributesW(Path("readonly.json").c_str(), FILE_ATTRIBUTE_READONLY));
    WriteFile("locked.json", "old");
    const HANDLE lock =
        CreateFileW(Path("locked.json").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    const std::pair<const char*, DWORD> cases[] = {{"readonly.json", ERROR_ACCESS_DENIED},
                                                   {"locked.json", ERROR_SHARING_VIOLATION}};
    for (const auto& [name, reason] : cases) {
        const std::string path = Path(name).string();
        LogCapture log;
        EXPECT_FALSE(Save(path));
        EXPECT_EQ(log.errors, (std::vector<std::string>{"Error - Failed to open file:\n" + path + "\n" +
                                                            platform::ErrorText(reason),
                                                        "Error saving to JSON file:\n" + path}));
    }
    CloseHandle(lock);
    ASSERT_TRUE(SetFileAttributesW(Path("readonly.json").c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(ReadFile("readonly.json"), "old");
    EXPECT_EQ(ReadFile("locked.json"), "old");
    EXPECT_EQ(FilesInFolder(), 2u) << "no temporary file left";
}

// NUL is the null device in every folder; it is written in place, never replaced.
TEST_F(JsonFile, WritesIntoTheNullDeviceInPlace)
{
    EXPECT_TRUE(Save("NUL"));
    EXPECT_TRUE(Save(Path("NUL").string()));
    EXPECT_EQ(FilesInFolder(), 0u);
}
#else
TEST_F(JsonFile, NewFileGetsOrdinaryPermissionsAndReplacedFileKeepsItsOwn)
{
    const mode_t mask = umask(022);
    EXPECT_TRUE(Save(Path("new.json").string()));
    EXPECT_EQ(ReadFile("new.json"), m_expected);
    EXPECT_EQ(Mode("new.json") & 07777, 0644u);

    WriteFile("old.json", "previous content");
    std::filesystem::permissions(Path("old.json"), std::filesystem::perms(0640));
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(Path("old.json").c_str(), 65534, 65534), 0);
    }
    EXPECT_TRUE(Save(Path("old.json").string()));
    EXPECT_EQ(ReadFile("old.json"), m_expected);
    EXPECT_EQ(Mode("old.json") & 07777, 0640u);
    struct stat st;
    ASSERT_EQ(stat(Path("old.json").c_str(), &st), 0);
    if (root) {
        EXPECT_EQ(st.st_uid, 65534u) << "the owner of a replaced file stays";
    }
    umask(mask);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir), {}), 2) << "no temporary file left";
}

TEST_F(JsonFile, WritesThroughALinkAndIntoDevicesInPlace)
{
    WriteFile("target.json", "old");
    std::filesystem::create_symlink("target.json", Path("link.json"));
    EXPECT_TRUE(Save(Path("link.json").string()));
    EXPECT_TRUE(S_ISLNK(Mode("link.json")));
    EXPECT_EQ(ReadFile("target.json"), m_expected);

    EXPECT_TRUE(Save("/dev/null"));
    struct stat st;
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}
#endif

TEST_F(JsonFile, FailuresAreReportedAndLeaveNothingBehind)
{
    std::filesystem::create_directory(Path("folder.json"));
    struct Case {
        std::string path;
        std::vector<std::string> errors;
    };
    const std::string missing = (Path("missing") / "out.json").string(), folder = Path("folder.json").string();
    // The system's reason follows the path line where it gave one.
#ifdef _WIN32
    const std::string notFound = platform::ErrorText(ERROR_PATH_NOT_FOUND);
    const std::string isFolder = platform::ErrorText(ERROR_ACCESS_DENIED);
#else
    const std::string notFound = "No such file or directory", isFolder = "Is a directory";
#endif
    const std::vector<Case> cases{
#ifndef _WIN32
        {"/dev/full", {"Error Writing to File:\n/dev/full\nNo space left on device", "Error saving to JSON file:\n/dev/full"}},
#endif
        {missing, {"Error - Failed to open file:\n" + missing + "\n" + notFound, "Error saving to JSON file:\n" + missing}},
        {folder, {"Error - Failed to open file:\n" + folder + "\n" + isFolder, "Error saving to JSON file:\n" + folder}},
        {"", {"Error saving to JSON file:\n"}},
    };
    for (const Case& c : cases) {
        LogCapture log;
        EXPECT_FALSE(Save(c.path)) << c.path;
        EXPECT_EQ(log.errors, c.errors);
    }
    EXPECT_EQ(FilesInFolder(), 1u);
}

} // namespace
