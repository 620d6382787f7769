// The console program run end to end: exit status, messages, files written.

#include "support/coretest.h"
#include "support/shell.h"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <spawn.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <thread>

namespace {

// Signals that end the program, sent to it from outside.
const int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGALRM, SIGUSR1};

struct Result {
    int status;
    std::string out;
    std::string err;
};

class Rowsmithcmd : public TempDirTest {
protected:
    // Runs the program in the test folder; `prefix` is shell text put before it.
    Result Run(const std::vector<std::string>& args, const std::string& prefix = "")
    {
        return RunScript(prefix + " " + Invocation(args));
    }

    // Runs the program on a pseudo-terminal, where standard error is a
    // terminal: `out` is what it shows there, both outputs together and
    // each line feed as CR LF.
    Result RunOnTerminal(const std::vector<std::string>& args, const std::string& prefix = "")
    {
        return RunScript(prefix + " script -qec " + ShellQuote(Invocation(args)) + " /dev/null");
    }

    std::string Invocation(const std::vector<std::string>& args) const
    {
        std::string command = ShellQuote(m_program);
        for (const std::string& arg : args) command += " " + ShellQuote(arg);
        return command;
    }

    // Runs the shell text `script` in the test folder, where "$P" is the
    // program; a pipeline fails when any of its commands does.
    Result RunScript(const std::string& script)
    {
        // The shell's own notes (a program killed by a signal) stay out of the test's output.
        const std::string command = "exec 2>/dev/null; set -o pipefail; cd " + ShellQuote(m_dir.string()) +
                                    " && P=" + ShellQuote(m_program) + " && { " + script + "\n} >" +
                                    ShellQuote(m_dir.string() + "/.out") + " 2>" + ShellQuote(m_dir.string() + "/.err");
        const int status = std::system(("bash -c " + ShellQuote(command)).c_str());
        Result r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(".out"), ReadFile(".err")};
        std::filesystem::remove(Path(".out"));
        std::filesystem::remove(Path(".err"));
        return r;
    }

    // Runs it as an unprivileged user, for whom permission bits count.
    Result RunUnprivileged(const std::vector<std::string>& args)
    {
        const auto copy = Path(".Rowsmithcmd");
        if (!std::filesystem::exists(copy)) std::filesystem::copy_file(ROWSMITHCMD, copy);
        m_program = copy.string();
        Result r = Run(args, "setpriv --reuid=65534 --regid=65534 --clear-groups");
        m_program = ROWSMITHCMD;
        return r;
    }

    // Starts the program without a shell, so no signal is ignored on its way,
    // with `environment` added to the test's own; its output is dropped.
    pid_t Start(const std::vector<std::string>& args, const std::vector<std::string>& environment = {}) const
    {
        std::vector<std::string> all{m_program};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& arg : all) argv.push_back(arg.data());
        argv.push_back(nullptr);
        std::vector<std::string> variables(environment);
        for (char** v = environ; *v; ++v) variables.emplace_back(*v);
        std::vector<char*> envp;
        for (std::string& v : variables) envp.push_back(v.data());
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t signals;
        sigemptyset(&signals);
        posix_spawnattr_setsigmask(&attributes, &signals);
        for (const int signal : kEndingSignals) sigaddset(&signals, signal);
        posix_spawnattr_setsigdefault(&attributes, &signals);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        pid_t pid = -1;
        if (posix_spawn(&pid, m_program.c_str(), &actions, &attributes, argv.data(), envp.data()) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        return pid;
    }

    // An entry itself, not where a link leads: its type, permissions and,
    // for a file, its content.
    std::string State(const std::string& name) const
    {
        struct stat st;
        if (lstat(Path(name).c_str(), &st) != 0) return "missing";
        return std::to_string(st.st_mode) + (S_ISREG(st.st_mode) ? ReadFile(name) : "");
    }

    std::vector<std::string> Entries() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_dir)) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string m_program = ROWSMITHCMD;
    const std::string m_csv = "name,age\n\"Bob \"\"B\"\"\",42\n";
    // A run under a limit of `kilobytes` of address space either converted
    // (out.json holds the JSON) or said that memory ran out, with status 1.
    void ExpectConvertedOrOutOfMemory(const Result& r, int kilobytes)
    {
        if (r.status == 0) {
            EXPECT_EQ(ReadFile("out.json"), m_pretty) << kilobytes;
            return;
        }
        EXPECT_EQ(r.status, 1) << kilobytes << " kB: " << r.err;
        EXPECT_THAT(r.err, ::testing::HasSubstr("Not enough memory to convert the file.")) << kilobytes;
    }

    const std::string m_pretty = "\xEF\xBB\xBF[\n   {\n      \"age\": 42,\n      \"name\": \"Bob \\\"B\\\"\"\n   }\n]";
};

MATCHER_P(Has, text, "") { return arg.find(text) != std::string::npos; }

TEST_F(Rowsmithcmd, HelpAndCommandLineErrors)
{
    struct Case {
        std::vector<std::string> args;
        int status;
        std::vector<std::string> err;
    };
    const std::string banner = "Rowsmithcmd Version 1.2, command line app\n";
    const std::vector<Case> cases{
        {{}, 0, {banner, "Usage:", "--noheader"}},
        {{"-h", "x.csv"}, 0, {banner}},
        {{"--help"}, 0, {banner}},
        {{"-x", "x.csv"}, 1, {"Unknown option 'x'", banner}},
        {{"a", "b", "c"}, 1, {"Unexpected parameter 'c'", banner}},
        {{"-nh"}, 1, {"***Input file name is required.\n"}},
        {{"missing.csv"}, 1, {"***Input file not found.\n" + Path("missing.csv").string() + "\n"}},
    };
    for (const Case& c : cases) {
        const Result r = Run(c.args);
        EXPECT_EQ(r.status, c.status) << ::testing::PrintToString(c.args);
        for (const std::string& text : c.err) EXPECT_THAT(r.err, Has(text)) << ::testing::PrintToString(c.args);
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(Rowsmithcmd, VersionGoesToStandardOutput)
{
    for (const char* option : {"-V", "--version"}) {
        const Result r = Run({option});
        EXPECT_EQ(r.status, 0) << option;
        EXPECT_EQ(r.out, "Rowsmithcmd Version 1.2\n") << option;
        EXPECT_EQ(r.err, "") << option;
    }
}

TEST_F(Rowsmithcmd, WritesBesideTheInputThenNumbersThenOverwrites)
{
    WriteFile("data.csv", m_csv);
    Result r = Run({"data.csv"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "\n\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadFile("data.json"), m_pretty);

    WriteFile("data.csv", "x\n1\n");
    EXPECT_EQ(Run({"data.csv"}).status, 0);
    EXPECT_EQ(Run({"data.csv"}).status, 0);
    EXPECT_EQ(ReadFile("data.json"), m_pretty);
    EXPECT_EQ(ReadFile("data(1).json"), "\xEF\xBB\xBF[\n   {\n      \"x\": 1\n   }\n]");
    EXPECT_TRUE(std::filesystem::exists(Path("data(2).json")));

    EXPECT_EQ(Run({"-o", "-cp", "data.csv"}).status, 0);
    EXPECT_EQ(ReadFile("data.json"), "\xEF\xBB\xBF[{\"x\":1}]");
    EXPECT_FALSE(std::filesystem::exists(Path("data(3).json")));
}

TEST_F(Rowsmithcmd, OutputParameterAndSwitches)
{
    std::filesystem::create_directory(Path("in"));
    WriteFile("in/data.csv", "1,a\n2,b\n");
    EXPECT_EQ(Run({"-nh", "-cp", "in/data.csv", "result"}).status, 0);
    EXPECT_EQ(ReadFile("result.json"), "\xEF\xBB\xBF[[1,\"a\"],[2,\"b\"]]");
    EXPECT_EQ(Run({"--noheader", "in/data.csv", "result.txt"}).status, 0);
    EXPECT_TRUE(std::filesystem::exists(Path("result.txt")));
    EXPECT_EQ(Run({"-nh", "in/data.csv", ""}).status, 0);
    EXPECT_TRUE(std::filesystem::exists(Path("in/data.json")));

    // The modification time is copied to the nanosecond; without the switch it is not.
    const timespec old[2] = {{1000000000, 123456789}, {1000000000, 123456789}};
    ASSERT_EQ(utimensat(AT_FDCWD, Path("in/data.csv").c_str(), old, 0), 0);
    EXPECT_EQ(Run({"-dt", "-o", "in/data.csv", "kept.json"}).status, 0);
    EXPECT_EQ(Run({"in/data.csv", "fresh.json"}).status, 0);
    struct stat kept, fresh;
    ASSERT_EQ(stat(Path("kept.json").c_str(), &kept), 0);
    ASSERT_EQ(stat(Path("fresh.json").c_str(), &fresh), 0);
    EXPECT_EQ(kept.st_mtim.tv_sec, 1000000000);
    EXPECT_EQ(kept.st_mtim.tv_nsec, 123456789);
    EXPECT_GT(fresh.st_mtim.tv_sec, 1000000000);
}

TEST_F(Rowsmithcmd, ConversionFailuresExitOneWithTheirMessages)
{
    WriteFile("empty.csv", "");
    WriteFile("odd.csv", std::string("\xFF\xFE" "a\0b", 5));
    WriteFile("good.csv", m_csv);
    std::filesystem::create_directory(Path("folder"));
    std::filesystem::create_directory(Path("good.json"));
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> err;
    };
    const std::vector<Case> cases{
        {{"folder"}, {"Error - File not found:\n" + Path("folder").string(), "Failed to load CSV file:\n"}},
        {{"empty.csv"}, {"Error Reading CSV File:\n" + Path("empty.csv").string(), "Failed to load CSV file:\n"}},
        {{"odd.csv"}, {"Invalid UTF-16 text at byte 4", "Error Reading CSV File:\n"}},
        {{"good.csv", "missing/out.json"}, {"***Output folder not found.\n" + Path("missing").string() + "/\n"}},
        {{"-o", "good.csv"},
         {"Error - Failed to open file:\n" + Path("good.json").string(),
          "Error saving JSON file:\n" + Path("good.json").string()}},
    };
    for (const Case& c : cases) {
        const Result r = Run(c.args);
        EXPECT_EQ(r.status, 1) << ::testing::PrintToString(c.args);
        for (const std::string& text : c.err) EXPECT_THAT(r.err, Has(text)) << ::testing::PrintToString(c.args);
    }
    EXPECT_FALSE(std::filesystem::exists(Path("empty.json")));
    EXPECT_FALSE(std::filesystem::exists(Path("odd.json")));
}

TEST_F(Rowsmithcmd, PermissionsAreRespected)
{
    WriteFile("secret.csv", m_csv);
    std::filesystem::permissions(Path("secret.csv"), std::filesystem::perms::owner_read);
    Result r = RunUnprivileged({"secret.csv", "secret.json"});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, Has("Error - Failed to open file:\n" + Path("secret.csv").string()));

    WriteFile("data.csv", m_csv);
    std::filesystem::permissions(Path("data.csv"), std::filesystem::perms(0644));
    std::filesystem::create_directory(Path("locked"));
    r = RunUnprivileged({"data.csv", "locked/out.json"});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, Has("***Output folder is not writable.\n" + Path("locked/out.json").string() + "\n"));

    WriteFile("readonly.json", "keep me");
    std::filesystem::permissions(Path("readonly.json"), std::filesystem::perms(0444));
    r = RunUnprivileged({"-o", "data.csv", "readonly.json"});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, Has("Error - Failed to open file:\n" + Path("readonly.json").string()));
    EXPECT_EQ(ReadFile("readonly.json"), "keep me");
}

// Where the system gave a reason, its words follow the path line.
TEST_F(Rowsmithcmd, TheSystemsReasonFollowsThePath)
{
    WriteFile("secret.csv", m_csv);
    std::filesystem::permissions(Path("secret.csv"), std::filesystem::perms::owner_read);
    WriteFile("data.csv", m_csv);
    std::filesystem::permissions(Path("data.csv"), std::filesystem::perms(0644));
    std::filesystem::create_directory(Path("locked"));
    std::string big = "n\n";
    for (int i = 0; i < 2000; ++i) big += std::to_string(i) + "\n";
    WriteFile("big.csv", big);
    struct Case {
        std::vector<std::string> args;
        bool unprivileged;
        std::string err;
    };
    const std::vector<Case> cases{
        {{"data.csv", "locked/out.json"}, true,
         "***Output folder is not writable.\n" + Path("locked/out.json").string() + "\nPermission denied\n"},
        {{"secret.csv", "secret.json"}, true,
         "Error - Failed to open file:\n" + Path("secret.csv").string() + "\nPermission denied\n"},
        {{"-o", "data.csv", "/dev/full"}, false, "Error Writing to File:\n/dev/full\nNo space left on device\n"},
    };
    for (const Case& c : cases) {
        const Result r = c.unprivileged ? RunUnprivileged(c.args) : Run(c.args);
        EXPECT_EQ(r.status, 1) << ::testing::PrintToString(c.args);
        EXPECT_THAT(r.err, Has(c.err)) << ::testing::PrintToString(c.args);
    }
    // Into a temporary file, which a file-size limit stops part way.
    const Result r = Run({"-o", "big.csv"}, "ulimit -f 4;");
    EXPECT_THAT(r.err, Has("Error Writing to File:\n" + Path("big.json").string() + "\nFile too large\n"));
}

TEST_F(Rowsmithcmd, AFailedWriteLeavesTheOldOutputAlone)
{
    std::string big = "n\n";
    for (int i = 0; i < 2000; ++i) big += std::to_string(i) + "\n";
    WriteFile("big.csv", big);
    WriteFile("big.json", "previous");
    // A file-size limit makes the write fail part way, as a full disk would:
    // its signal does not end the run, into an unnamed or a named temporary file.
    for (const std::string temporary : {"", "ROWSMITH_NAMED_TEMPORARY=1"}) {
        const Result r = Run({"-o", "big.csv"}, "ulimit -f 4; " + temporary);
        EXPECT_EQ(r.status, 1) << temporary;
        EXPECT_THAT(r.err, Has("Error Writing to File:\n" + Path("big.json").string()));
        EXPECT_THAT(r.err, Has("Error saving JSON file:\n" + Path("big.json").string()));
        EXPECT_EQ(ReadFile("big.json"), "previous");
        EXPECT_EQ(Entries(), (std::vector<std::string>{"big.csv", "big.json"})) << "no temporary file left";
    }
}

// With --sync the output is on the disk before it takes its name, whether
// it replaces a file or not, and its folder (the name) after; without it
// the system writes both back in its own time, as every ordinary save.
TEST_F(Rowsmithcmd, SyncPutsTheOutputOnTheDiskBeforeItsNameAndTheNameAfter)
{
    if (std::system("strace -o /dev/null true 2>/dev/null") != 0) GTEST_SKIP() << "strace cannot trace here";
    struct Case {
        std::vector<std::string> args;
        bool outputExists;
        std::string temporary;
        std::string named; // the name the output takes
    };
    const std::vector<Case> cases{
        {{"-o", "data.csv"}, true, "", "data.json"},
        {{"-o", "data.csv"}, true, "ROWSMITH_NAMED_TEMPORARY=1", "data.json"},
        {{"-o", "data.csv"}, false, "", "data.json"},
        {{"data.csv"}, false, "", "data.json"},
        {{"data.csv"}, true, "", "data(1).json"},
        {{"data.csv"}, true, "ROWSMITH_NAMED_TEMPORARY=1", "data(1).json"},
    };
    WriteFile("data.csv", m_csv);
    const std::string trace = Path(".trace").string();
    for (const bool sync : {false, true}) {
        for (const Case& c : cases) {
            std::filesystem::remove(Path("data.json"));
            std::filesystem::remove(Path("data(1).json"));
            if (c.outputExists) WriteFile("data.json", "old");
            std::vector<std::string> args = c.args;
            if (sync) args.insert(args.begin(), "--sync");
            // The leak checker of a sanitizer build cannot look into a traced process.
            const Result r = Run(args, c.temporary + " ASAN_OPTIONS=detect_leaks=0 strace -f -qq -e "
                                                     "trace=fsync,fdatasync,rename,renameat,renameat2,linkat -o " +
                                           ShellQuote(trace));
            const std::string calls = ReadFile(".trace");
            const std::string label = ::testing::PrintToString(args) + c.temporary + (c.outputExists ? " over a file" : "");
            EXPECT_EQ(r.status, 0) << label;
            EXPECT_EQ(ReadFile(c.named), m_pretty) << label;
            const std::size_t flush = calls.find("fdatasync(");
            const std::size_t folderFlush = calls.find("fsync(");
            if (!sync) {
                EXPECT_EQ(flush, std::string::npos) << label << calls;
                EXPECT_EQ(folderFlush, std::string::npos) << label << calls;
                continue;
            }
            // The call that succeeded in giving the output its name.
            std::size_t named = calls.find("\"" + c.named + "\"");
            while (named != std::string::npos && calls.compare(calls.find('\n', named) - 4, 4, " = 0") != 0)
                named = calls.find("\"" + c.named + "\"", named + 1);
            ASSERT_NE(named, std::string::npos) << label << calls;
            ASSERT_NE(flush, std::string::npos) << label << calls;
            ASSERT_NE(folderFlush, std::string::npos) << label << calls;
            EXPECT_LT(flush, named) << label << calls;
            EXPECT_GT(folderFlush, named) << label << calls;
        }
    }
}

TEST_F(Rowsmithcmd, RunningOutOfMemoryIsAnError)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers need more address space than the limit leaves";
#endif
    // One row two million fields wide: naming its members by position takes
    // far more memory than the limit allows.
    std::string wide = "a\n";
    for (int i = 0; i < 2000000; ++i) wide += "1,";
    WriteFile("wide.csv", wide);
    WriteFile("wide.json", "previous");
    const Result r = Run({"-o", "wide.csv"}, "ulimit -v 150000;");
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, Has("Not enough memory to convert the file."));
    EXPECT_THAT(r.err, Has("Error saving JSON file:\n" + Path("wide.json").string()));
    EXPECT_EQ(ReadFile("wide.json"), "previous");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir), {}), 2) << "no temporary file left";
}

TEST_F(Rowsmithcmd, ArbitraryBytesGiveValidJson)
{
    std::mt19937 random(3);
    for (int i = 0; i < 20; ++i) {
        std::string bytes(random() % 3000, '\0');
        for (char& c : bytes) c = static_cast<char>(random() % 4 ? random() % 256 : ",\"\n\r"[random() % 4]);
        WriteFile("noise.csv", bytes);
        const Result r = Run({"-o", "-nh", "noise.csv"});
        if (r.status != 0) {
            EXPECT_THAT(r.err, Has("Error Reading CSV File:")); // nothing but empty lines
            continue;
        }
        const std::string json = ReadFile("noise.json");
        ASSERT_EQ(json.compare(0, 3, "\xEF\xBB\xBF"), 0);
        EXPECT_TRUE(nlohmann::json::accept(json.substr(3)));
    }
}

// Where the output goes: beside the input, into a folder, into a device, and
// never onto the input itself.
TEST_F(Rowsmithcmd, OutputNaming)
{
    struct Case {
        const char* what;
        std::function<void()> setup;
        std::vector<std::string> args;
        int status;
        std::string err;       // in standard error, '@' for the test folder; "" for none at all
        std::string written;   // the file that holds the JSON; "" for none
        std::vector<std::string> kept; // entries besides in.csv that must stay as they were
    };
    const auto mkfifoAt = [this](const char* name) { ASSERT_EQ(mkfifo(Path(name).c_str(), 0644), 0); };
    const std::string refused = "***Output file would overwrite the input file.\n";
    const std::vector<Case> cases{
        // the input is never overwritten, however the output names it
        {"itself", [] {}, {"-o", "in.csv", "in.csv"}, 1, refused + "@/in.csv\n", "", {}},
        {"by its default name", [this] { WriteFile("data.json", m_csv); }, {"-o", "data.json"}, 1,
         refused + "@/data.json\n", "", {"data.json"}},
        {"through a link", [this] { std::filesystem::create_symlink("in.csv", Path("link.json")); },
         {"-o", "in.csv", "link.json"}, 1, refused, "", {"link.json"}},
        {"through a hard link", [this] { std::filesystem::create_hard_link(Path("in.csv"), Path("hard.json")); },
         {"-o", "in.csv", "hard.json"}, 1, refused, "", {"hard.json"}},
        {"by another spelling", [this] { std::filesystem::create_directory(Path("sub")); },
         {"-o", "in.csv", "./sub/../in.csv"}, 1, refused, "", {"sub"}},
        {"without -o a numbered name", [this] { WriteFile("data.json", m_csv); }, {"data.json"}, 0, "",
         "data(1).json", {"data.json"}},
        // a folder as the output parameter
        {"a folder", [this] { std::filesystem::create_directory(Path("out")); }, {"in.csv", "out"}, 0, "",
         "out/in.json", {}},
        {"a folder with a slash, numbered",
         [this] {
             std::filesystem::create_directory(Path("out"));
             WriteFile("out/in.json", "old");
         },
         {"in.csv", "out/"}, 0, "", "out/in(1).json", {"out/in.json"}},
        {"a folder with a slash, replaced",
         [this] {
             std::filesystem::create_directory(Path("out"));
             WriteFile("out/in.json", "old");
         },
         {"-o", "in.csv", "out/"}, 0, "", "out/in.json", {}},
        {"a folder through a link",
         [this] {
             std::filesystem::create_directory(Path("out"));
             std::filesystem::create_directory_symlink("out", Path("there"));
         },
         {"in.csv", "there"}, 0, "", "out/in.json", {"there"}},
        {"a missing folder", [] {}, {"in.csv", "missing/"}, 1,
         "***Output folder not found.\n@/missing/\n", "", {}},
        // a device named as the output is written as it is, with or without -o
        {"a device", [] {}, {"in.csv", "/dev/null"}, 0, "", "", {}},
        {"a link to a device", [this] { std::filesystem::create_symlink("/dev/null", Path("sink")); },
         {"in.csv", "sink"}, 0, "", "", {"sink"}},
        // without -o anything at the output name takes it
        {"taken by a folder", [this] { std::filesystem::create_directory(Path("in.json")); }, {"in.csv"}, 0, "",
         "in(1).json", {"in.json"}},
        {"taken by a broken link", [this] { std::filesystem::create_symlink("nowhere", Path("in.json")); },
         {"in.csv"}, 0, "", "in(1).json", {"in.json"}},
        {"taken by a looping link", [this] { std::filesystem::create_symlink("in.json", Path("in.json")); },
         {"in.csv"}, 0, "", "in(1).json", {"in.json"}},
        {"taken by a pipe", [&] { mkfifoAt("in.json"); }, {"in.csv"}, 0, "", "in(1).json", {"in.json"}},
        {"taken by a link to a device", [this] { std::filesystem::create_symlink("/dev/null", Path("in.json")); },
         {"in.csv"}, 0, "", "in(1).json", {"in.json"}},
    };
    const bool strayBefore = std::filesystem::exists("/dev/null.json");
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        WriteFile("in.csv", m_csv);
        c.setup();
        std::map<std::string, std::string> before;
        for (const std::string& name : c.kept) before[name] = State(name);
        // A run that hangs on a pipe fails instead of blocking the test.
        const Result r = Run(c.args, "timeout 60");
        EXPECT_EQ(r.status, c.status) << c.what;
        if (c.err.empty()) {
            EXPECT_EQ(r.err, "") << c.what;
        }
        std::string err = c.err;
        if (const auto at = err.find('@'); at != std::string::npos) err.replace(at, 1, m_dir.string());
        EXPECT_THAT(r.err, Has(err)) << c.what;
        if (!c.written.empty()) {
            EXPECT_EQ(ReadFile(c.written), m_pretty) << c.what;
        }
        EXPECT_EQ(ReadFile("in.csv"), m_csv) << c.what;
        for (const std::string& name : c.kept)
            EXPECT_EQ(State(name), before[name]) << c.what << ": " << name;
        std::vector<std::string> expected{"in.csv"};
        for (const std::string& path : c.kept) expected.push_back(path.substr(0, path.find('/')));
        if (!c.written.empty()) expected.push_back(c.written.substr(0, c.written.find('/')));
        std::sort(expected.begin(), expected.end());
        expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
        EXPECT_EQ(Entries(), expected) << c.what << ": no other file is made";
    }
    EXPECT_EQ(std::filesystem::exists("/dev/null.json"), strayBefore) << "a device gets no \".json\"";
}

TEST_F(Rowsmithcmd, APipeNamedAsOutputIsWrittenAsItIs)
{
    WriteFile("in.csv", m_csv);
    ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0644), 0);
    // Open for reading first: the program's writes then fit into the pipe without a wait.
    const int reader = open(Path("pipe").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    // The input's time is kept only by a file that the run wrote.
    const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, Path("in.csv").c_str(), old, 0), 0);
    EXPECT_EQ(Run({"-dt", "in.csv", "pipe"}).status, 0);
    struct stat pipe;
    ASSERT_EQ(stat(Path("pipe").c_str(), &pipe), 0);
    EXPECT_NE(pipe.st_mtim.tv_sec, 1000000000);
    std::string got(4096, '\0');
    const ssize_t n = read(reader, got.data(), got.size());
    close(reader);
    got.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    EXPECT_EQ(got, m_pretty);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"in.csv", "pipe"}));
}

// The standard streams and the program's other descriptors are read and
// written where they stand: the JSON arrives whole and alone, and no file is
// made after their names.
TEST_F(Rowsmithcmd, StandardStreams)
{
    struct Case {
        const char* what;
        std::string script;                // "$P" is the program, in.csv holds the CSV
        int status;
        std::string out;                   // standard output, all of it
        std::string err;                   // in standard error, '@' for the test folder; "" for none at all
        std::vector<std::string> entries;  // besides in.csv, each with the JSON but "hold"
        std::string absent = "";           // a message that must not follow
    };
    const std::string json = "\xEF\xBB\xBF[{\"a\":1,\"b\":\"x\"}]";
    const std::string refused = "***Output file would overwrite the input file.\n/dev/stdout\n";
    const std::vector<Case> cases{
        {"- in, from a pipe", "cat in.csv | \"$P\" -cp -", 0, json, "", {}},
        {"- in, from a file", "\"$P\" -cp - <in.csv", 0, json, "", {}},
        {"- in, from where the file was left", "{ read -r header; \"$P\" -nh -cp -; } <in.csv", 0,
         "\xEF\xBB\xBF[[1,\"x\"]]", "", {}},
        {"- in and out", "cat in.csv | \"$P\" -cp - -", 0, json, "", {}},
        {"- in, into a file", "cat in.csv | \"$P\" -cp - out.json", 0, "\n\n", "", {"out.json"}},
        {"/dev/stdin in", "cat in.csv | \"$P\" -cp /dev/stdin", 0, json, "", {}},
        // decoded again from its first byte, as a file is
        {"- in, not UTF-8 past its first pieces",
         "{ echo a; yes 1 | head -n 1000000; printf '\\351\\n'; } | \"$P\" --lines - | sed -n '1p;$p'", 0,
         "{\"a\":1}\n{\"a\":\"\xC3\xA9\"}\n", "", {}},
        {"- out", "\"$P\" -cp in.csv -", 0, json, "", {}},
        {"/dev/stdout into a file, with -o", "\"$P\" -o -cp in.csv /dev/stdout >out.json", 0, "", "", {"out.json"}},
        {"/dev/stdout into a pipe", "\"$P\" -cp in.csv /dev/stdout | cat", 0, json, "", {}},
        {"the file standard output is", "\"$P\" -cp in.csv out >out", 0, "", "", {"out"}},
        {"/dev/fd/3", "\"$P\" -cp in.csv /dev/fd/3 3>out.json", 0, "\n\n", "", {"out.json"}},
        {"- out appended to the input", "\"$P\" in.csv - >>in.csv", 1, "", refused, {}},
        {"- in and - out appended to the same file", "\"$P\" - - <in.csv >>in.csv", 1, "", refused, {}},
        {"a stream held beyond a size limit",
         "mkdir hold && yes 1,2 | { ulimit -f 1024 && TMPDIR=\"$PWD/hold\" \"$P\" - out.json; }", 1, "\n\n",
         "Error - Failed to copy the input into a temporary file in:\n@/hold\nFile too large\n", {"hold"},
         "Error Reading CSV File"},
        // Refused from its first block, not copied until the folder is full.
        {"/dev/zero", "mkdir hold && ulimit -f 1024 && TMPDIR=\"$PWD/hold\" \"$P\" /dev/zero out.json", 1, "\n\n",
         "Binary data (a NUL byte) at byte 0\n", {"hold"}, "temporary file"},
        {"- out closed", "\"$P\" in.csv - >&-", 1, "",
         "***Output file names a descriptor that is not open.\n/dev/stdout\n", {}},
        {"- in closed", "\"$P\" - out.json <&-", 1, "",
         "***Input file names a descriptor that is not open.\n/dev/stdin\n", {}},
        {"/dev/fd/7 out, not open", "\"$P\" in.csv /dev/fd/7", 1, "",
         "***Output file names a descriptor that is not open.\n/dev/fd/7\n", {}},
        {"the write end of a pipe as the input", "\"$P\" /dev/stdout out.json | cat; exit ${PIPESTATUS[0]}", 1, "\n\n",
         "Error - Failed to open file:\n/dev/stdout\nBad file descriptor\n", {}},
    };
    const bool strayBefore = std::filesystem::exists("/dev/stdout.json");
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        WriteFile("in.csv", "a,b\n1,x\n");
        const Result r = RunScript("timeout 60 bash -c " + ShellQuote("P=" + ShellQuote(m_program) + "; " + c.script));
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.err;
        EXPECT_EQ(r.out, c.out) << c.what;
        std::string err = c.err;
        if (const auto at = err.find('@'); at != std::string::npos) err.replace(at, 1, m_dir.string());
        if (err.empty()) {
            EXPECT_EQ(r.err, "") << c.what;
        }
        EXPECT_THAT(r.err, Has(err)) << c.what;
        if (!c.absent.empty()) {
            EXPECT_THAT(r.err, ::testing::Not(Has(c.absent))) << c.what;
        }
        EXPECT_EQ(ReadFile("in.csv"), "a,b\n1,x\n") << c.what << ": the input is left as it was";
        std::vector<std::string> expected{"in.csv"};
        expected.insert(expected.end(), c.entries.begin(), c.entries.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Entries(), expected) << c.what << ": no other file is made";
        for (const std::string& name : c.entries)
            EXPECT_EQ(name == "hold" ? std::to_string(FilesInFolder() - 2) : ReadFile(name),
                      name == "hold" ? "0" : json)
                << c.what << ": " << name;
    }
    EXPECT_EQ(std::filesystem::exists("/dev/stdout.json"), strayBefore) << "a stream gets no \".json\"";
    EXPECT_FALSE(std::filesystem::exists("/dev/stdout(1)")) << "a closed stream is no file to number";
}

// A reader that stops reading ends the run as it ends other programs of a
// pipeline, by SIGPIPE; where that signal is ignored, the write fails as any
// other does.
TEST_F(Rowsmithcmd, AReaderThatStopsEndsTheRun)
{
    std::string csv = "n\n";
    while (csv.size() < (1 << 20)) csv += "1234567\n";
    WriteFile("in.csv", csv);
    Result r = RunScript("\"$P\" in.csv - | head -c 3");
    EXPECT_EQ(r.status, 128 + SIGPIPE);
    EXPECT_EQ(r.out, "\xEF\xBB\xBF");
    EXPECT_EQ(r.err, "");
    r = RunScript("trap '' PIPE; \"$P\" in.csv - | head -c 3");
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, Has("Error Writing to File:\n/dev/stdout\n"));
    EXPECT_EQ(Entries(), std::vector<std::string>{"in.csv"});
}

// A pipe is converted piece by piece: far more text than the memory allowed.
TEST_F(Rowsmithcmd, APipeFarLargerThanMemoryIsConverted)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers need more address space than the limit leaves";
#endif
    // 200 MB of CSV under a limit of 100 MB, of which the program itself takes some.
    const Result r = RunScript(
        "ulimit -v 100000; awk 'BEGIN { print \"text\"; for (i = 0; i < 2000000; i++) print "
        "\"abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuv\" }' | "
        "ROWSMITH_THREADS=2 \"$P\" --lines - | uniq -c");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, ::testing::MatchesRegex(" *2000000 \\{\"text\":\"abcdefghijklmnopqrstuv[a-z]*\"\\}\n"));
    EXPECT_EQ(r.err, "");
}

// Names are UTF-8 bytes under every locale; a name that is not UTF-8 is
// refused rather than turned into another name.
TEST_F(Rowsmithcmd, FileNamesUnderAnyLocale)
{
    for (const std::string locale : {"env -i", "env -i LC_ALL=C", "env -i LC_ALL=C.UTF-8"}) {
        for (const std::string name : {"caf\xC3\xA9", "\xE6\x97\xA5\xE6\x9C\xAC"}) {
            TearDown();
            SetUp();
            WriteFile(name + ".csv", m_csv);
            Result r = Run({name + ".csv", name + "-out"}, locale);
            EXPECT_EQ(r.status, 0) << locale << " " << name;
            EXPECT_EQ(r.err, "") << locale << " " << name;
            EXPECT_EQ(ReadFile(name + "-out.json"), m_pretty) << locale << " " << name;
            r = Run({"missing-" + name + ".csv"}, locale);
            EXPECT_THAT(r.err, Has("***Input file not found.\n" + Path("missing-" + name + ".csv").string() + "\n"))
                << locale << " " << name;
        }

        // A Latin-1 name beside its UTF-8 twin: refused, the twin left alone.
        TearDown();
        SetUp();
        WriteFile("caf\xE9.csv", m_csv);
        WriteFile("caf\xC3\xA9.csv", m_csv);
        std::filesystem::create_directory(Path("d\xE9"));
        std::filesystem::create_directory(Path("d"));
        WriteFile("d\xE9/in.csv", m_csv);
        WriteFile("d/in.csv", m_csv);
        const std::vector<std::string> before = Entries();
        struct Case {
            std::vector<std::string> args;
            std::string prefix;
            std::string err;
        };
        const std::vector<Case> cases{
            {{"caf\xE9.csv"}, locale, "***Argument is not valid UTF-8, the only encoding file names are read in.\n"
                                      "caf\\xE9.csv\n"},
            {{"caf\xC3\xA9.csv", "out\xE9"}, locale, "***Argument is not valid UTF-8"},
            {{"in.csv"}, "cd 'd\xE9' && " + locale, "***The current folder's name is not valid UTF-8"},
            {{"~/in.csv"}, locale + " HOME='" + Path("d\xE9").string() + "'", "***The home folder's name is not valid UTF-8"},
        };
        for (const Case& c : cases) {
            const Result r = Run(c.args, c.prefix);
            EXPECT_EQ(r.status, 1) << locale << " " << ::testing::PrintToString(c.args);
            EXPECT_THAT(r.err, Has(c.err)) << locale << " " << ::testing::PrintToString(c.args);
            EXPECT_EQ(Entries(), before) << locale << " " << ::testing::PrintToString(c.args);
            EXPECT_FALSE(std::filesystem::exists(Path("d/in.json")));
            EXPECT_FALSE(std::filesystem::exists(Path("d\xE9/in.json")));
        }
        // A home folder named in UTF-8 is found under every locale.
        std::filesystem::create_directory(Path("h\xC3\xA9"));
        WriteFile("h\xC3\xA9/in.csv", m_csv);
        EXPECT_EQ(Run({"~/in.csv"}, locale + " HOME='" + Path("h\xC3\xA9").string() + "'").status, 0) << locale;
        EXPECT_EQ(ReadFile("h\xC3\xA9/in.json"), m_pretty) << locale;
    }
}

// Where the folder does not let the old file be replaced, a file that may be
// written is written in place.
TEST_F(Rowsmithcmd, ReplacesInPlaceWhereTheFolderIsLocked)
{
    WriteFile("data.csv", m_csv);
    std::filesystem::permissions(Path("data.csv"), std::filesystem::perms(0644));
    // Shared and sticky: the unprivileged user may make files but not replace root's.
    std::filesystem::create_directory(Path("sticky"));
    std::filesystem::permissions(Path("sticky"), std::filesystem::perms(01777));
    // Not writable at all for the unprivileged user.
    std::filesystem::create_directory(Path("locked"));
    std::filesystem::permissions(Path("locked"), std::filesystem::perms(0755));
    for (const std::string folder : {"sticky", "locked"}) {
        WriteFile(folder + "/out.json", "old");
        std::filesystem::permissions(Path(folder + "/out.json"), std::filesystem::perms(0666));
        const Result r = RunUnprivileged({"-o", "data.csv", folder + "/out.json"});
        EXPECT_EQ(r.status, 0) << folder << r.err;
        EXPECT_EQ(ReadFile(folder + "/out.json"), m_pretty) << folder;
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Path(folder)), {}), 1) << folder;
    }
}

// Runs started together each end with a complete file of their own.
TEST_F(Rowsmithcmd, RunsAtOnceNeverTakeOneName)
{
    std::string csv = "id,text,value\n";
    for (int i = 0; csv.size() < (1 << 20); ++i) csv += std::to_string(i) + ",row " + std::to_string(i) + ",0.5\n";
    WriteFile("in.csv", csv);
    ASSERT_EQ(Run({"in.csv", "reference.json"}).status, 0);
    const std::string reference = ReadFile("reference.json");
    std::filesystem::remove(Path("reference.json"));
    const int runs = 8;
    for (int round = 0; round < 4; ++round) {
        // Every other round with named temporary files, which are renamed rather than linked into place.
        const std::vector<std::string> environment{round % 2 ? "ROWSMITH_NAMED_TEMPORARY=1" : "ROWSMITH_UNUSED=1"};
        const bool taken = round >= 2;
        if (taken) WriteFile("in.json", "previous");
        std::vector<pid_t> started;
        for (int i = 0; i < runs; ++i) started.push_back(Start({Path("in.csv").string()}, environment));
        for (const pid_t pid : started) {
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round;
        }
        std::vector<std::string> expected{"in.csv"};
        for (int n = taken ? 1 : 0; n < runs + (taken ? 1 : 0); ++n)
            expected.push_back(n == 0 ? "in.json" : "in(" + std::to_string(n) + ").json");
        if (taken) expected.push_back("in.json");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Entries(), expected) << "round " << round;
        for (const std::string& name : expected) {
            if (name == "in.csv") continue;
            EXPECT_EQ(ReadFile(name), taken && name == "in.json" ? "previous" : reference) << "round " << round << name;
            std::filesystem::remove(Path(name));
        }
    }
}

// A file with ragged rows, a duplicate header and a Windows-1252 byte: the
// verbose text and the report tell what was written and what was found.
TEST_F(Rowsmithcmd, VerboseAndReportTellWhatWasDone)
{
    WriteFile("in.csv", "id,name,id\r\n1,caf\xE9\r\n2,b,c,d\r\n\r\n3,\"two\r\nlines\",x\r\n4\r\n");
    WriteFile("in.json", "previous");
    const Result r = Run({"-v", "--report", "in.report.json", "in.csv"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "\n\n");
    const std::vector<std::string> lines{"Written: " + Path("in(1).json").string() + "\n",
                                         "Rows: 4, columns: 4\n",
                                         "Rows shorter than the header: 2 (lines 2, 7)\n",
                                         "Rows longer than the header: 1 (line 3)\n",
                                         "Headers renamed: \"id\" to \"id(1)\"\n",
                                         "Decoding: Windows-1252, as the file is not UTF-8\n",
                                         "Time: "};
    std::string expected;
    for (const std::string& line : lines) expected += line;
    EXPECT_EQ(r.err.substr(0, expected.size()), expected);
    EXPECT_THAT(r.err, ::testing::MatchesRegex(".*Time: [0-9.]+ s, [0-9.]+ MB/s\n"));

    const std::string text = ReadFile("in.report.json");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << "one line";
    const nlohmann::json report = nlohmann::json::parse(text);
    EXPECT_EQ(report["result"], "converted");
    EXPECT_EQ(report["input"], Path("in.csv").string());
    EXPECT_EQ(report["output"], Path("in(1).json").string());
    EXPECT_EQ(report["rows"], 4);
    EXPECT_EQ(report["columns"], 4);
    EXPECT_EQ(report["short_rows"], nlohmann::json::parse(R"({"count":2,"first_lines":[2,7]})"));
    EXPECT_EQ(report["long_rows"], nlohmann::json::parse(R"({"count":1,"first_lines":[3]})"));
    EXPECT_EQ(report["renamed_columns"], nlohmann::json::parse(R"j([{"from":"id","to":"id(1)"}])j"));
    EXPECT_EQ(report["decoding"], "fallback");
    EXPECT_EQ(report["encoding"], "Windows-1252");
    EXPECT_EQ(report["input_bytes"], 52);
    EXPECT_TRUE(report["seconds"].is_number());
    EXPECT_TRUE(report["mb_per_second"].is_number());
    EXPECT_EQ(report.at("separator"), ",");
    EXPECT_EQ(report.at("separator_choice"), "asked");

    EXPECT_EQ(report["messages"], nlohmann::json::array());

    // "-" is standard error, where the report follows the messages; a failed
    // conversion reports too, and so does a run that stopped before
    // converting, with the messages that say why.
    const Result missing = Run({"--report", "-", "missing.csv"});
    EXPECT_EQ(missing.status, 1);
    const nlohmann::json failed = nlohmann::json::parse(missing.err.substr(missing.err.find('{')));
    EXPECT_EQ(failed["result"], "failed");
    EXPECT_EQ(failed["input"], "missing.csv");
    EXPECT_EQ(failed["messages"], nlohmann::json::array({"***Input file not found.\n" + Path("missing.csv").string()}));
    WriteFile("header.csv", "a,b\n");
    const Result empty = Run({"--report", "-", "header.csv"});
    EXPECT_EQ(empty.status, 1);
    const std::string last = empty.err.substr(empty.err.rfind('\n', empty.err.size() - 2) + 1);
    EXPECT_EQ(nlohmann::json::parse(last)["result"], "failed") << empty.err;
    EXPECT_TRUE(nlohmann::json::parse(last)["output"].is_null());
    EXPECT_TRUE(nlohmann::json::parse(last).at("separator").is_null());
}

// With --separator auto the verbose text and the report say which separator
// was taken, and why when it is the comma detection falls back to.
TEST_F(Rowsmithcmd, VerboseAndReportTellTheDetectedSeparator)
{
    struct Case {
        std::string csv;
        std::string line;
        std::string separator;
        std::string choice;
    };
    const Case cases[] = {
        {"a\tb\tc\n1\t2,5\t\n3\t4,5\t\n", "Separator: \"tab\", detected\n", "tab", "detected"},
        {"a|b\n1|2\n", "Separator: \"|\", detected\n", "|", "detected"},
        {"a\nb\n", "Separator: \",\", as no separator was consistent in the first 64 KB\n", ",", "none_consistent"},
        {"a;b,c\n1;2,3\n", "Separator: \",\", as two or more fit the first 64 KB alike\n", ",", "tied"},
        {std::string(1 << 16, 'x') + ";y\n1;2\n",
         "Separator: \",\", as the first line is longer than the 64 KB looked at\n", ",", "first_line_too_long"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.separator + " " + c.choice);
        WriteFile("in.csv", c.csv);
        const Result r = Run({"-v", "-o", "--separator", "auto", "--report", "in.report.json", "in.csv"});
        EXPECT_EQ(r.status, 0);
        EXPECT_THAT(r.err, Has(c.line + "Decoding: UTF-8\n"));
        const nlohmann::json report = nlohmann::json::parse(ReadFile("in.report.json"));
        EXPECT_EQ(report.at("separator"), c.separator);
        EXPECT_EQ(report.at("separator_choice"), c.choice);
    }
    // A separator asked for is no news to the one who asked.
    const Result asked = Run({"-v", "-o", "--separator", ";", "in.csv"});
    EXPECT_EQ(asked.status, 0);
    EXPECT_THAT(asked.err, ::testing::Not(Has("Separator:")));
}

TEST_F(Rowsmithcmd, AReportThatCannotBeWrittenIsAnError)
{
    WriteFile("in.csv", m_csv);
    std::filesystem::create_directory(Path("folder"));
    // Checked before converting: nothing is written.
    Result r = Run({"--report", "missing/r.json", "in.csv"});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, Has("***Report folder not found.\n" + Path("missing").string() + "/\n"));
    EXPECT_EQ(Entries(), (std::vector<std::string>{"folder", "in.csv"}));
    for (const char* path : {"in.csv", "./in.json"}) {
        r = Run({"--report", path, "in.csv"});
        EXPECT_EQ(r.status, 1) << path;
        EXPECT_THAT(r.err, Has("***Report file would overwrite the input or the output file.\n"));
        EXPECT_EQ(Entries(), (std::vector<std::string>{"folder", "in.csv"}));
    }
    r = Run({"--report", "folder", "in.csv"});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, Has("***Report file is a folder.\n" + Path("folder").string() + "\n"));
    EXPECT_EQ(Entries(), (std::vector<std::string>{"folder", "in.csv"}));

    // Where the report would land on the output by another spelling, or in
    // the stream that carries the JSON: refused before converting.
    std::filesystem::create_directory_symlink(Path("folder"), Path("alias"));
    WriteFile("x.json", "old");
    struct Refusal {
        std::string script, message;
    };
    const std::string lands = "***Report file would overwrite the input or the output file.\n";
    const std::vector<Refusal> refusals{
        {"\"$P\" --report alias/out.json in.csv folder/out.json", lands},
        {"\"$P\" --report 'x(1).json' in.csv x.json", lands},
        {"\"$P\" --report /dev/fd/1 in.csv - >both.json", lands},
        {"\"$P\" --report /proc/self/fd/1 in.csv - >both.json", lands},
        {"\"$P\" --report both.json in.csv - >both.json", lands},
        {"\"$P\" --report /dev/fd/7 in.csv", "***Report file names a descriptor that is not open.\n/dev/fd/7\n"},
    };
    for (const Refusal& c : refusals) {
        r = RunScript(c.script);
        EXPECT_EQ(r.status, 1) << c.script;
        EXPECT_THAT(r.err, Has(c.message)) << c.script;
        EXPECT_FALSE(std::filesystem::exists(Path("folder/out.json"))) << c.script;
        EXPECT_FALSE(std::filesystem::exists(Path("x(1).json"))) << c.script;
        EXPECT_EQ(std::filesystem::exists(Path("both.json")) ? ReadFile("both.json") : "", "") << c.script;
    }
    EXPECT_EQ(ReadFile("x.json"), "old");

    // Found only after converting: the output stays, the status says the
    // report is missing, and why.
    for (const char* script : {"\"$P\" --report /dev/full in.csv", "\"$P\" --report - in.csv 2>/dev/full",
                               "\"$P\" --report - in.csv 2>&-"}) {
        std::filesystem::remove(Path("in.json"));
        r = RunScript(script);
        EXPECT_EQ(r.status, 1) << script;
        EXPECT_EQ(ReadFile("in.json"), m_pretty) << script;
    }
    r = Run({"--report", "/dev/full", "-o", "in.csv"});
    EXPECT_THAT(r.err, Has("***Report file could not be written.\n/dev/full\nNo space left on device\n"));
}

// A link put in a shared folder (sticky, written by all) by another user,
// as the output with -o or as the report, is refused before converting,
// whether or not the system's own guard for such links is on: the file it
// leads to is left alone, and a link that leads nowhere makes nothing.
TEST_F(Rowsmithcmd, ALinkOfAnotherUserInASharedFolderIsRefused)
{
    WriteFile("in.csv", m_csv);
    WriteFile("mine.txt", "precious");
    ASSERT_EQ(chmod(Path("mine.txt").c_str(), 0600), 0);
    std::filesystem::create_directory(Path("shared"));
    ASSERT_EQ(chmod(Path("shared").c_str(), 01777), 0);
    // The test folder is the unprivileged user's way in.
    ASSERT_EQ(chmod(m_dir.c_str(), 0755), 0);
    const std::string plant = "setpriv --reuid=65534 --regid=65534 --clear-groups ln -s ";
    ASSERT_EQ(RunScript(plant + Path("mine.txt").string() + " shared/r.json").status, 0);
    ASSERT_EQ(RunScript(plant + Path("created.json").string() + " shared/d.json").status, 0);
    const char* const guard = "/proc/sys/fs/protected_symlinks";
    const std::string guardWas = ReadBytes(guard);
    const bool canSwitch = access(guard, W_OK) == 0;
    for (const char* setting : {"1\n", "0\n"}) {
        if (canSwitch) std::ofstream(guard) << setting;
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"--report", "shared/r.json", "in.csv", "out.json"},
              std::vector<std::string>{"-o", "in.csv", "shared/r.json"},
              std::vector<std::string>{"-o", "in.csv", "shared/d.json"}}) {
            const Result r = Run(args);
            EXPECT_EQ(r.status, 1) << args[1] << setting;
            EXPECT_THAT(r.err, Has(" is a link that another user owns.\n" + Path("shared").string() + "/"));
            EXPECT_FALSE(std::filesystem::exists(Path("out.json")));
        }
        EXPECT_EQ(ReadFile("mine.txt"), "precious");
        EXPECT_FALSE(std::filesystem::exists(Path("created.json")));
    }
    if (canSwitch) std::ofstream(guard) << guardWas;
    // One's own link there is followed as anywhere.
    std::filesystem::create_symlink(Path("own.json"), Path("shared/own.json"));
    EXPECT_EQ(Run({"--report", "shared/own.json", "in.csv", "out.json"}).status, 0);
    EXPECT_EQ(nlohmann::json::parse(ReadFile("own.json"))["result"], "converted");
}

// Names reach the terminal with their control characters shown as \xHH: a
// name cannot retitle the terminal or forge a line of a message.
TEST_F(Rowsmithcmd, ControlCharactersInNamesAreShownEscaped)
{
    const std::string name = "a\x1B]0;owned\x07\nForged: line\xC2\x9B.csv";
    WriteFile(name, m_csv);
    Result r = Run({"-v", name, "out.json"});
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(r.err, Has("Written: " + Path("out.json").string() + "\n"));
    r = Run({"-v", "in\x1B[2J.csv"});
    EXPECT_THAT(r.err, Has("***Input file not found.\n" + Path("in\\x1B[2J.csv").string() + "\n"));
    r = Run({name, "missing/out\r.json"});
    EXPECT_THAT(r.err, Has("***Output folder not found.\n" + Path("missing").string() + "/\n"));
    r = Run({"-o", name, "folder\n/"});
    EXPECT_THAT(r.err, Has(Path("folder\\x0A").string() + "/\n"));
    for (const std::string& err : {r.err}) EXPECT_EQ(err.find('\x1B'), std::string::npos);
    r = Run({"-v", "-o", name, "o\x1B.json"});
    EXPECT_THAT(r.err, Has("Written: " + Path("o\\x1B.json").string() + "\n"));
    EXPECT_EQ(r.err.find('\x1B'), std::string::npos);
}

// On a terminal a long conversion shows one line of progress on standard
// error, erased at the end; elsewhere, or with --no-progress, nothing.
TEST_F(Rowsmithcmd, ProgressOnATerminalOnly)
{
    std::string csv = "id,text\n";
    while (csv.size() < (3u << 20)) csv += std::to_string(csv.size()) + ",some text\n";
    WriteFile("in.csv", csv);
    // No wait before the line shows, so that any conversion shows it.
    const std::string environment = "ROWSMITH_PROGRESS_AFTER=0 ROWSMITH_THREADS=1 ";
    const Result shown = RunOnTerminal({"-o", "in.csv"}, environment);
    EXPECT_EQ(shown.status, 0);
    EXPECT_THAT(shown.out, ::testing::MatchesRegex("\r +[0-9]+%  [0-9.]+ MB/s  [0-9:]+ left.*\r +\r\r\n\r\n"))
        << ::testing::PrintToString(shown.out);
    EXPECT_EQ(ReadFile("in.json").substr(0, 6), "\xEF\xBB\xBF[\n ");

    const Result off = RunOnTerminal({"-o", "--no-progress", "in.csv"}, environment);
    EXPECT_EQ(off.status, 0);
    EXPECT_EQ(off.out, "\r\n\r\n");
    const Result notATerminal = Run({"-o", "in.csv"}, environment);
    EXPECT_EQ(notATerminal.status, 0);
    EXPECT_EQ(notATerminal.err, "");
    EXPECT_EQ(notATerminal.out, "\n\n");
}

// No line is drawn into JSON shown on the same terminal, nor when the wait
// before it is longer than a clock counts.
TEST_F(Rowsmithcmd, NoProgressIntoJsonOnTheTerminalNorAfterForever)
{
    std::string csv = "id,text\n";
    while (csv.size() < 600000) csv += std::to_string(csv.size()) + ",some text\n";
    WriteFile("in.csv", csv);
    ASSERT_EQ(Run({"in.csv"}).status, 0);
    // As the terminal shows it: each line feed as CR LF.
    std::string json;
    for (const char c : ReadFile("in.json")) json += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const std::string now = "ROWSMITH_PROGRESS_AFTER=0 ROWSMITH_THREADS=1 ";
    const std::vector<std::tuple<std::string, std::string, std::string>> cases{
        {now, Invocation({"in.csv", "-"}), json},
        {now, Invocation({"-", "-"}) + " <in.csv", json},
        {"ROWSMITH_PROGRESS_AFTER=inf ROWSMITH_THREADS=1 ", Invocation({"-o", "in.csv"}), "\r\n\r\n"},
        {"ROWSMITH_PROGRESS_AFTER=1e300 ROWSMITH_THREADS=1 ", Invocation({"-o", "in.csv"}), "\r\n\r\n"},
    };
    for (const auto& [environment, command, shown] : cases) {
        const Result r = RunScript(environment + "script -qec " + ShellQuote(command) + " /dev/null");
        EXPECT_EQ(r.status, 0) << environment << command;
        // Not compared by EXPECT_EQ, which would print both documents.
        EXPECT_TRUE(r.out == shown) << environment << command << ": " << r.out.substr(0, 80);
    }
}

// A folder tree converted by many runs at once into one folder, as the
// manual shows: four inputs want each output name, some of which are
// taken already, and every run's report names the file it wrote.
TEST_F(Rowsmithcmd, ManyRunsAtOnceIntoOneFolder)
{
    const int folders = 4, names = 50;
    for (int d = 0; d < folders; ++d) {
        std::filesystem::create_directories(Path("in/d" + std::to_string(d)));
        for (int n = 0; n < names; ++n) {
            const std::string source = "d" + std::to_string(d) + "/f" + std::to_string(n);
            WriteFile("in/" + source + ".csv", "source,n\n" + source + "," + std::to_string(n) + "\n");
        }
    }
    std::filesystem::create_directory(Path("out"));
    for (int n = 0; n < names; n += 10) WriteFile("out/f" + std::to_string(n) + ".json", "previous");

    const std::string run = ShellQuote(m_program) +
                            " -cp --report \"out/$(basename \"$(dirname \"$1\")\")-$(basename \"$1\" .csv).report.json\" "
                            "\"$1\" out/";
    const Result r = RunScript("find in -name '*.csv' -print0 | xargs -0 -n 1 -P 4 sh -c " + ShellQuote(run) + " sh");
    ASSERT_EQ(r.status, 0) << r.err;

    std::set<std::string> outputs;
    for (int d = 0; d < folders; ++d) {
        for (int n = 0; n < names; ++n) {
            const std::string source = "d" + std::to_string(d) + "/f" + std::to_string(n);
            const std::string reportName = "out/d" + std::to_string(d) + "-f" + std::to_string(n) + ".report.json";
            const nlohmann::json report = nlohmann::json::parse(ReadFile(reportName), nullptr, false);
            ASSERT_TRUE(report.is_object()) << reportName;
            EXPECT_EQ(report["result"], "converted") << reportName;
            EXPECT_EQ(report["input"], Path("in/" + source + ".csv").string());
            const std::string output = report["output"];
            EXPECT_TRUE(outputs.insert(output).second) << output << " taken twice";
            const std::string name = std::filesystem::path(output).filename();
            EXPECT_THAT(name, ::testing::MatchesRegex("f" + std::to_string(n) + "(\\([0-9]+\\))?\\.json"));
            EXPECT_EQ(ReadFile("out/" + name),
                      "\xEF\xBB\xBF[{\"n\":" + std::to_string(n) + ",\"source\":\"" + source + "\"}]");
        }
    }
    EXPECT_EQ(outputs.size(), std::size_t{folders * names});
    for (int n = 0; n < names; n += 10) EXPECT_EQ(ReadFile("out/f" + std::to_string(n) + ".json"), "previous");
    // Nothing else: no temporary file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Path("out")), {}), 2 * folders * names + names / 10);
}

// Without unnamed files, a run ended by a signal removes its temporary file.
TEST_F(Rowsmithcmd, ASignalRemovesTheNamedTemporaryFile)
{
    const auto temporaryExists = [this] {
        for (const std::string& name : Entries())
            if (name.rfind(".rowsmith-", 0) == 0) return true;
        return false;
    };
    std::string csv = "id,text\n";
    for (const int signal : kEndingSignals) {
        bool ended = false;
        // A run that ends before the signal comes gets a larger file next time.
        for (int attempt = 0; attempt < 4 && !ended; ++attempt) {
            while (csv.size() < (std::size_t{8} << 20 << attempt))
                csv += std::to_string(csv.size()) + ",\"some text, \"\"quoted\"\"\"\n";
            WriteFile("big.csv", csv);
            WriteFile("big.json", "previous");
            const pid_t pid = Start({"-o", Path("big.csv").string()}, {"ROWSMITH_NAMED_TEMPORARY=1"});
            ASSERT_GT(pid, 0);
            int status = 0;
            pid_t done = 0;
            while (!temporaryExists() && (done = waitpid(pid, &status, WNOHANG)) == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            if (done == 0) {
                kill(pid, signal);
                waitpid(pid, &status, 0);
            }
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0) continue;
            ended = true;
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << strsignal(signal);
            EXPECT_EQ(Entries(), (std::vector<std::string>{"big.csv", "big.json"})) << strsignal(signal);
            EXPECT_EQ(ReadFile("big.json"), "previous");
        }
        EXPECT_TRUE(ended) << strsignal(signal) << ": every run ended before the signal";
    }
}

// An empty ROWSMITH_NAMED_TEMPORARY counts as unset: the content goes to
// an unnamed file, which a run killed part way cannot leave behind.
TEST_F(Rowsmithcmd, AnEmptyNamedTemporaryVariableIsUnset)
{
    const auto writing = [this](pid_t pid) {
        const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
        std::error_code error;
        for (const auto& fd : std::filesystem::directory_iterator(fds, error)) {
            const std::string target = std::filesystem::read_symlink(fd.path(), error).string();
            if (target.rfind(m_dir.string() + "/#", 0) == 0 || target.rfind(m_dir.string() + "/.rowsmith-", 0) == 0)
                return true;
        }
        return false;
    };
    std::string csv = "id,text\n";
    bool killed = false;
    for (int attempt = 0; attempt < 4 && !killed; ++attempt) {
        while (csv.size() < (std::size_t{8} << 20 << attempt))
            csv += std::to_string(csv.size()) + ",\"some text, \"\"quoted\"\"\"\n";
        WriteFile("big.csv", csv);
        const pid_t pid = Start({"-o", Path("big.csv").string()}, {"ROWSMITH_NAMED_TEMPORARY="});
        ASSERT_GT(pid, 0);
        int status = 0;
        pid_t done = 0;
        while (!writing(pid) && (done = waitpid(pid, &status, WNOHANG)) == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        if (done != 0) {
            std::filesystem::remove(Path("big.json"));
            continue;
        }
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        killed = true;
        for (const std::string& name : Entries()) EXPECT_NE(name.rfind(".rowsmith-", 0), 0u) << name;
    }
    EXPECT_TRUE(killed) << "every run ended before it could be killed";
}

// A pipe named as the input is read once something writes into it.
TEST_F(Rowsmithcmd, APipeNamedAsInputIsReadWhenWrittenInto)
{
    ASSERT_EQ(mkfifo(Path("in.csv").c_str(), 0644), 0);
    const pid_t pid = Start({"-cp", Path("in.csv").string(), Path("out.json").string()});
    ASSERT_GT(pid, 0);
    // The pipe opens for writing once the program has it open for reading.
    int writer = -1;
    int status = 0;
    while ((writer = open(Path("in.csv").c_str(), O_WRONLY | O_NONBLOCK)) < 0 && waitpid(pid, &status, WNOHANG) == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GE(writer, 0) << "the program ended without opening the pipe";
    const std::string csv = "a\n1\n";
    EXPECT_EQ(write(writer, csv.data(), csv.size()), static_cast<ssize_t>(csv.size()));
    close(writer);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(ReadFile("out.json"), "\xEF\xBB\xBF[{\"a\":1}]");
}

// A pipe that nobody writes into is waited for, as other programs wait; an
// interrupt ends the wait at once and leaves nothing behind.
TEST_F(Rowsmithcmd, APipeWithoutAWriterIsWaitedForUntilInterrupted)
{
    ASSERT_EQ(mkfifo(Path("in.csv").c_str(), 0644), 0);
    const pid_t pid = Start({Path("in.csv").string(), Path("out.json").string()});
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, WNOHANG), 0) << "still waiting";
    const auto interrupted = std::chrono::steady_clock::now();
    kill(pid, SIGINT);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_LT(std::chrono::steady_clock::now() - interrupted, std::chrono::seconds(5));
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"in.csv"}));
}

// ".." after a link leads where the system takes it, to the parent of the
// link's target, for the input, the output and the check between them.
TEST_F(Rowsmithcmd, DotDotAfterALinkIsTakenAsTheSystemTakesIt)
{
    std::filesystem::create_directories(Path("real/deep"));
    std::filesystem::create_directory_symlink("real/deep", Path("link"));
    WriteFile("real/data.csv", "a\n1\n");
    WriteFile("data.csv", "b\n2\n");
    Result r = Run({"-cp", "link/../data.csv", "out.json"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile("out.json"), "\xEF\xBB\xBF[{\"a\":1}]");

    r = Run({"-cp", "data.csv", "link/../"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile("real/data.json"), "\xEF\xBB\xBF[{\"b\":2}]");
    EXPECT_FALSE(std::filesystem::exists(Path("data.json")));

    r = Run({"-o", "real/data.csv", "link/../data.csv"});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, Has("***Output file would overwrite the input file.\n"));
    EXPECT_EQ(ReadFile("real/data.csv"), "a\n1\n");
    EXPECT_EQ(ReadFile("data.csv"), "b\n2\n");

    // After a file, ".." leads nowhere.
    r = Run({"real/data.csv/../data.csv"});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, Has("***Input file not found.\n"));
}

// A path longer than the system takes is not called missing: the file may
// well be there, and readable by a shorter name.
TEST_F(Rowsmithcmd, APathLongerThanTheSystemAllowsIsSaidToBe)
{
    // Short enough as typed, too long once the test folder is put before it.
    const std::size_t length = 4096 - m_dir.string().size();
    std::string deep;
    while (deep.size() < length)
        deep += std::string(std::min<std::size_t>(200, std::max<std::size_t>(length - deep.size(), 2) - 1), 'd') + "/";
    ASSERT_LT(deep.size() + std::strlen("out.json"), 4095u);
    const std::string make = "mkdir -p " + deep + " && printf 'a\\n1\\n' >" + deep + "in.csv && ";
    Result r = Run({deep + "in.csv", "out.json"}, make);
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, Has("***Input file's full path is longer than the system allows.\n"));
    r = Run({"-nh", "in.csv", deep + "out.json"}, "printf 'x\\n' >in.csv && ");
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, Has("***Output file's full path is longer than the system allows.\n"));
    // Removed by a tool that goes down folder by folder, as the test folder's own removal cannot.
    EXPECT_EQ(std::system(("rm -rf " + ShellQuote(Path(deep.substr(0, 200)).string())).c_str()), 0);
}

// However little memory there is, a run ends with exit status 1 and says
// why, or converts; it never aborts, and leaves no temporary file.
TEST_F(Rowsmithcmd, RunningOutOfMemoryAnywhereIsAnError)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers need more address space than the limits leave";
#endif
    WriteFile("in.csv", m_csv);
    const auto runWithin = [this](int kilobytes) {
        WriteFile("out.json", "previous");
        return Run({"-o", "in.csv", "out.json"},
                   "ulimit -v " + std::to_string(kilobytes) + "; ROWSMITH_NAMED_TEMPORARY=1");
    };
    // From the least address space a conversion takes, up past the stacks of
    // the first worker threads: each limit fails a different allocation.
    int least = 4096;
    while (least < (1 << 20) && runWithin(least).status != 0) least += 256;
    for (int kilobytes = least; kilobytes < least + (16 << 10); kilobytes += 256) {
        const Result r = runWithin(kilobytes);
        ExpectConvertedOrOutOfMemory(r, kilobytes);
        if (r.status != 0) {
            EXPECT_EQ(ReadFile("out.json"), "previous") << kilobytes << ": the old output stays";
        }
        EXPECT_EQ(Entries(), (std::vector<std::string>{"in.csv", "out.json"})) << kilobytes << " kB";
    }
}

// From the least address space the system loads the program in, a run
// converts or says that it ran out of memory and ends with status 1: the
// toolkit's start-up and the command line run out of it too, and must not
// abort the run.
TEST_F(Rowsmithcmd, RunningOutOfMemoryFromTheStartIsAnError)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers need more address space than the limits leave";
#endif
    WriteFile("in.csv", m_csv);
    const auto runWithin = [this](int kilobytes) {
        return Run({"-o", "in.csv", "out.json"}, "ulimit -v " + std::to_string(kilobytes) + ";");
    };
    // Below it the system's loader fails, with a status of its own.
    int loads = 4096;
    while (loads < (1 << 20) && runWithin(loads).status == 127) loads += 64;
    for (int kilobytes = loads; kilobytes < loads + 3072; kilobytes += 32) {
        ExpectConvertedOrOutOfMemory(runWithin(kilobytes), kilobytes);
    }
}

// Two threads convert where the second cannot have its buffers: it leaves
// the work to the first, and a large block takes no more address space
// than it holds.
TEST_F(Rowsmithcmd, TwoThreadsConvertWhereOneHasNoMemoryForItsBuffers)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers need more address space than the limit leaves";
#endif
    std::string csv = "id,text,n\n";
    for (int i = 0; i <= 200000; ++i) csv += std::to_string(i) + ",some text here," + std::to_string(i * 7) + "\n";
    WriteFile("in.csv", csv);
    ASSERT_EQ(Run({"in.csv", "free.json"}).status, 0);
    const Result r = Run({"in.csv", "limited.json"}, "ulimit -v 38000; ROWSMITH_THREADS=2");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(ReadFile("limited.json") == ReadFile("free.json"));
}

// Where the folder is locked and the old file is written in place, a volume
// with room for the new content once but not twice keeps the old file whole.
TEST_F(Rowsmithcmd, InPlaceWithoutRoomForTwoCopiesKeepsTheOldFile)
{
    const std::string volume = Path("volume").string();
    std::filesystem::create_directory(volume);
    // Shared and sticky: the unprivileged user may make files there but not replace root's.
    if (std::system(("mount -t tmpfs -o size=1m,mode=1777 tmpfs " + ShellQuote(volume) + " 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "no small volume can be mounted here";
    const struct Unmount {
        std::string command;
        ~Unmount() { EXPECT_EQ(std::system(command.c_str()), 0); }
    } unmount{"umount " + ShellQuote(volume)};
    // About 600 kB of JSON.
    std::string csv = "x\n";
    while (csv.size() < 400000) csv += "1234567890\n";
    WriteFile("data.csv", csv);
    std::filesystem::permissions(Path("data.csv"), std::filesystem::perms(0644));
    WriteFile("volume/out.json", "old");
    std::filesystem::permissions(Path("volume/out.json"), std::filesystem::perms(0666));
    const Result r = RunUnprivileged({"-o", "-cp", "data.csv", "volume/out.json"});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, Has("Error Writing to File:\n" + Path("volume/out.json").string() + "\nNo space left on device\n"));
    EXPECT_EQ(ReadFile("volume/out.json"), "old");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(volume), {}), 1) << "no temporary file left";
}

} // namespace

namespace {

// A value an option cannot take is refused before anything is written,
// with the valid values; valid ones reach the conversion.
// The threads a conversion starts, as strace sees them: the workers, none
// when one converts on the calling thread (the CPUs the run may use, or as
// many as --threads or ROWSMITH_THREADS say, the option first), none for
// rows that make one piece; and the one that waits for a signal, only once
// a named temporary file is made (replacing an existing file names one for
// a moment).
TEST_F(Rowsmithcmd, StartsTheThreadsTheRunMayUseAndNoMore)
{
    if (std::system("strace -o /dev/null true 2>/dev/null") != 0) GTEST_SKIP() << "strace cannot trace here";
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    int first = 0;
    while (!CPU_ISSET(first, &allowed)) ++first;
    const unsigned cpus = static_cast<unsigned>(CPU_COUNT(&allowed));
    const std::string oneCpu = "taskset -c " + std::to_string(first);
    const std::string named = "env ROWSMITH_NAMED_TEMPORARY=1";
    const auto workers = [](unsigned threads) { return threads > 1 ? threads : 0; };
    // Rows of several pieces of 256 KB.
    std::string big = "id,name,value\n";
    for (int i = 0; big.size() < (std::size_t{3} << 20); ++i) big += std::to_string(i) + ",name " + std::to_string(i) + ",1.5\n";
    WriteFile("big.csv", big);
    WriteFile("tiny.csv", m_csv);
    WriteFile("replaced.json", "old");
    struct Case {
        std::string prefix;
        std::vector<std::string> args;
        unsigned threads;
    };
    const std::vector<Case> cases{
        {"", {"big.csv", "-"}, workers(cpus)},
        {oneCpu, {"big.csv", "-"}, 0},
        {"", {"--threads", "1", "big.csv", "-"}, 0},
        {"", {"--threads", "3", "big.csv", "-"}, 3},
        {oneCpu, {"--threads", "2", "big.csv", "-"}, 2},
        {"env ROWSMITH_THREADS=1", {"big.csv", "-"}, 0},
        {"env ROWSMITH_THREADS=1", {"--threads", "3", "big.csv", "-"}, 3},
        {"env ROWSMITH_THREADS=3", {"big.csv", "-"}, 3},
        {"", {"--threads", "3", "tiny.csv", "-"}, 0},
        {"", {"--threads", "3", "tiny.csv", "new.json"}, 0},
        {named, {"tiny.csv", "named.json"}, 1},
        {"", {"-o", "tiny.csv", "replaced.json"}, 1},
    };
    const std::string trace = Path(".trace").string();
    for (const Case& c : cases) {
        const std::string label = c.prefix + " " + ::testing::PrintToString(c.args);
        // `prefix` runs the program, under strace, which sees through it.
        const Result r = RunScript("ASAN_OPTIONS=detect_leaks=0 strace -f -qq -e trace=clone,clone3 -o " +
                                   ShellQuote(trace) + " " + c.prefix + " " + Invocation(c.args) + " >/dev/null");
        EXPECT_EQ(r.status, 0) << label << r.err;
        const std::string calls = ReadFile(".trace");
        unsigned started = 0;
        for (std::size_t at = calls.find("clone"); at != std::string::npos; at = calls.find("clone", at + 1)) ++started;
        EXPECT_EQ(started, c.threads) << label << calls;
    }
}

TEST_F(Rowsmithcmd, OptionValues)
{
    WriteFile("data.csv", "b;a;c\n007;;1\n");
    const std::string listed = "Valid values: auto, tab, or one ASCII punctuation character other than \", such as , ; |.";
    const std::vector<std::pair<std::vector<std::string>, std::string>> invalid{
        {{"--separator", "x", "data.csv"}, "***Invalid --separator value.\nx\n" + listed},
        {{"--separator", ";;", "data.csv"}, "***Invalid --separator value.\n;;\n"},
        {{"--separator=\"", "data.csv"}, "***Invalid --separator value.\n\"\n"},
        {{"--encoding", "no-such-encoding", "data.csv"},
         "***Unknown --encoding value.\nno-such-encoding\nValid values: utf-8, utf-16le, utf-16be, utf-32le, utf-32be, "
         "windows-1252, iso-8859-1, iso-8859-15, or another name that iconv knows (iconv -l).\n"},
        {{"--typing", "Exact", "data.csv"}, "***Invalid --typing value.\nExact\nValid values: standard, exact, text.\n"},
        {{"--empty", "none", "data.csv"}, "***Invalid --empty value.\nnone\nValid values: text, null.\n"},
        {{"--threads", "0", "data.csv"}, "***Invalid --threads value.\n0\nValid values: 1 to 1024.\n"},
        {{"--threads=1025", "data.csv"}, "***Invalid --threads value.\n1025\n"},
        {{"--threads", "two", "data.csv"}, "'two' is not a correct numeric value for option 'threads'."},
        // checked before the paths
        {{"--empty", "none", "missing.csv"}, "***Invalid --empty value."},
    };
    for (const auto& [args, message] : invalid) {
        const Result r = Run(args);
        EXPECT_EQ(r.status, 1) << ::testing::PrintToString(args);
        EXPECT_THAT(r.err, Has(message)) << ::testing::PrintToString(args);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(Entries(), std::vector<std::string>{"data.csv"});
    }
    const Result r = Run({"--separator", "auto", "--lines", "--keep-order", "--typing", "exact", "--empty", "null",
                          "--encoding", "windows-1252", "data.csv"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadFile("data.json"), "{\"b\":\"007\",\"a\":null,\"c\":1}\n");
    EXPECT_EQ(Run({"--no-bom", "-cp", "-o", "--separator", ";", "--typing", "text", "data.csv"}).status, 0);
    EXPECT_EQ(ReadFile("data.json"), R"([{"a":"","b":"007","c":"1"}])");

    // A byte that is not UTF-8 under a forced UTF-8 is an error, as behind a mark.
    WriteFile("bad.csv", "a\n\xE9\n");
    const Result bad = Run({"--encoding", "utf-8", "bad.csv"});
    EXPECT_EQ(bad.status, 1);
    for (const std::string& text : {std::string("Invalid UTF-8 text at byte 2"),
                                    "Error Reading CSV File:\n" + Path("bad.csv").string(),
                                    "Failed to load CSV file:\n" + Path("bad.csv").string()})
        EXPECT_THAT(bad.err, Has(text));
    EXPECT_FALSE(std::filesystem::exists(Path("bad.json")));
}

} // namespace
