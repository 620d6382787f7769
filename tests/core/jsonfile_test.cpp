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
#include <fcntl.h>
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

// A link that another user put in a shared folder (sticky, written by all)
// would have the program write wherever they chose: it is refused, as the
// system refuses such a link to a shell's ">". The user's own link there,
// and another user's link in any other folder, are followed.
TEST_F(JsonFile, ALinkOfAnotherUserInASharedFolderIsRefused)
{
    for (const char* folder : {"shared", "open"}) ASSERT_EQ(mkdir(Path(folder).c_str(), 0777), 0);
    ASSERT_EQ(chmod(Path("shared").c_str(), 01777), 0);
    WriteFile("mine.txt", "precious");
    const auto plant = [&](const std::string& link, const std::string& target, uid_t owner) {
        std::filesystem::create_symlink(Path(target), Path(link));
        ASSERT_EQ(lchown(Path(link).c_str(), owner, owner), 0);
    };
    plant("shared/theirs.json", "mine.txt", 65534);
    plant("shared/dangling.json", "created.json", 65534);
    plant("shared/chain.json", "shared/theirs.json", getuid());
    plant("shared/own.json", "own.json", getuid());
    plant("open/theirs.json", "followed.json", 65534);
    for (const char* refused : {"shared/theirs.json", "shared/dangling.json", "shared/chain.json"}) {
        const std::string path = Path(refused).string();
        EXPECT_TRUE(platform::IsLinkOfAnotherUser(path)) << refused;
        LogCapture log;
        EXPECT_FALSE(Save(path)) << refused;
        EXPECT_EQ(log.errors.at(0), "Error - Failed to open file:\n" + path + "\nPermission denied") << refused;
    }
    EXPECT_EQ(ReadFile("mine.txt"), "precious");
    EXPECT_FALSE(std::filesystem::exists(Path("created.json")));
    for (const char* followed : {"shared/own.json", "open/theirs.json"}) {
        EXPECT_FALSE(platform::IsLinkOfAnotherUser(Path(followed).string())) << followed;
        EXPECT_TRUE(Save(Path(followed).string())) << followed;
    }
    EXPECT_EQ(ReadFile("own.json"), m_expected);
    EXPECT_EQ(ReadFile("followed.json"), m_expected);
}

// The folder of the output is held from the start: replaced during the
// write by a link to another folder, it still gets the file, by either way
// of finishing and with or without unnamed temporary files.
TEST_F(JsonFile, AFolderReplacedDuringTheWriteKeepsTheFile)
{
    for (const char* named : {"", "1"}) {
        SetEnvironment("ROWSMITH_NAMED_TEMPORARY", named);
        for (const bool replace : {true, false}) {
            std::filesystem::remove_all(m_dir);
            std::filesystem::create_directories(Path("out"));
            std::filesystem::create_directories(Path("elsewhere"));
            if (replace) WriteFile("out/o.json", "old");
            const std::string target = Path("out/o.json").string();
            platform::ReplacingFile file;
            ASSERT_TRUE(replace ? file.Open(target) : file.OpenNew(target)) << named;
            ASSERT_TRUE(file.Write("new", 3));
            std::filesystem::rename(Path("out"), Path("moved"));
            std::filesystem::create_directory_symlink(Path("elsewhere"), Path("out"));
            EXPECT_TRUE(replace ? file.Commit() : file.CommitNew(target) == platform::ReplacingFile::Naming::Named)
                << named << replace;
            EXPECT_EQ(ReadFile("moved/o.json"), "new") << named << replace;
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Path("moved")), {}), 1) << "nothing left";
            EXPECT_TRUE(std::filesystem::is_empty(Path("elsewhere"))) << named << replace;
        }
    }
    SetEnvironment("ROWSMITH_NAMED_TEMPORARY", "");
}

// Whether two paths would write into one file: an existing file however it
// is reached, or one name in one folder for a file not made yet.
TEST_F(JsonFile, TheSameDestinationIsFoundHoweverItIsSpelt)
{
    std::filesystem::create_directory(Path("real"));
    WriteFile("real/file.json", "x");
    std::filesystem::create_directory_symlink(Path("real"), Path("alias"));
    std::filesystem::create_hard_link(Path("real/file.json"), Path("hard.json"));
    const int descriptor = open(Path("real/file.json").c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(descriptor, 0);
    struct Case {
        std::string a, b;
        bool same;
    };
    const std::vector<Case> cases{
        {"alias/file.json", "real/file.json", true},
        {"hard.json", "real/file.json", true},
        {"/dev/fd/" + std::to_string(descriptor), "real/file.json", true},
        {"alias/new.json", "real/new.json", true},
        {"alias/../real/new.json", "real/./new.json", true},
        {"real/new.json", "real/other.json", false},
        {"real/new.json", "real/file.json", false},
        {"/dev/null", "/dev/null", false},
    };
    for (const Case& c : cases) {
        const auto spelt = [&](const std::string& path) { return path[0] == '/' ? path : Path(path).string(); };
        EXPECT_EQ(platform::IsSameDestination(spelt(c.a), spelt(c.b)), c.same) << c.a << " " << c.b;
    }
    close(descriptor);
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
