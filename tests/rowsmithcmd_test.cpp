// The console program run end to end: exit status, messages, files written.

#include "support/coretest.h"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <random>

namespace {

// Holds how one run ended: the exit status, or -1 when the shell itself did not exit normally,
// with both output streams in full.
struct Result {
    int status;
    std::string out;
    std::string err;
};

// Inside single quotes the shell takes every character literally except the quote itself, so each
// one closes the quoting, adds an escaped quote and reopens it: it's becomes 'it'\''s'. An empty
// argument becomes '' and so still reaches the program as an argument.
std::string Quoted(const std::string& arg)
{
    std::string q = "'";
    for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

class Rowsmithcmd : public TempDirTest {
protected:
    // Runs the program in the test folder; `prefix` is shell text put before it.
    Result Run(const std::vector<std::string>& args, const std::string& prefix = "")
    {
        // The shell's own notes (a program killed by a signal) stay out of the test's output.
        std::string command = "exec 2>/dev/null; cd " + Quoted(m_dir.string()) + " && " + prefix + " " + Quoted(m_program);
        for (const std::string& arg : args) command += " " + Quoted(arg);
        // Both streams go to files in the test folder, which are removed again before returning,
        // so tests that count folder entries see only what they or the program left.
        command += " >" + Quoted(m_dir.string() + "/.out") + " 2>" + Quoted(m_dir.string() + "/.err");
        // The words in the command are already quoted; quoting the whole once more passes it
        // through the shell of std::system as the single argument of bash -c.
        const int status = std::system(("bash -c " + Quoted(command)).c_str());
        // A program killed by a signal gives -1 or, when bash survives to report it, 128 plus the
        // signal number; neither can be mistaken for success.
        Result r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(".out"), ReadFile(".err")};
        std::filesystem::remove(Path(".out"));
        std::filesystem::remove(Path(".err"));
        return r;
    }

    // Runs it as an unprivileged user, for whom permission bits count.
    Result RunUnprivileged(const std::vector<std::string>& args)
    {
        // The copy sits in the test folder, which SetUp opens to everyone, since the other user
        // may be unable to reach the build folder. It is made once per test and adds an entry to
        // the folder.
        const auto copy = Path(".Rowsmithcmd");
        if (!std::filesystem::exists(copy)) std::filesystem::copy_file(ROWSMITHCMD, copy);
        m_program = copy.string();
        // setpriv starts the program named after it under the new ids, which needs a test process
        // privileged enough to change them. m_program points at the copy for this run only.
        Result r = Run(args, "setpriv --reuid=65534 --regid=65534 --clear-groups");
        m_program = ROWSMITHCMD;
        return r;
    }

    std::string m_program = ROWSMITHCMD;
    const std::string m_csv = "name,age\n\"Bob \"\"B\"\"\",42\n";
    // Expected default output for m_csv: a UTF-8 byte order mark, three spaces per level, age
    // before name although the CSV has them the other way round, and no line feed at the end.
    const std::string m_pretty = "\xEF\xBB\xBF[\n   {\n      \"age\": 42,\n      \"name\": \"Bob \\\"B\\\"\"\n   }\n]";
};

MATCHER_P(Has, text, "") { return arg.find(text) != std::string::npos; }

TEST_F(Rowsmithcmd, HelpAndCommandLineErrors)
{
    // Each text in err must occur somewhere in standard error; their order and anything around
    // them are not checked.
    struct Case {
        std::vector<std::string> args;
        int status;
        std::vector<std::string> err;
    };
    const std::string banner = "Rowsmithcmd Version 1.2, command line app\n";
    // Relative names are passed, yet the not-found message must carry the full path. The help
    // cases name an x.csv that does not exist and still exit 0, so help has to win before the
    // input is looked for.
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
        // Even the help text belongs on standard error, so standard output stays empty in every
        // case.
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(Rowsmithcmd, VersionGoesToStandardOutput)
{
    for (const char* option : {"-v", "--version"}) {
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

    // Different content makes an overwritten data.json noticeable: the first of the two runs must
    // create data(1).json and the second data(2).json.
    WriteFile("data.csv", "x\n1\n");
    EXPECT_EQ(Run({"data.csv"}).status, 0);
    EXPECT_EQ(Run({"data.csv"}).status, 0);
    EXPECT_EQ(ReadFile("data.json"), m_pretty);
    EXPECT_EQ(ReadFile("data(1).json"), "\xEF\xBB\xBF[\n   {\n      \"x\": 1\n   }\n]");
    EXPECT_TRUE(std::filesystem::exists(Path("data(2).json")));

    // With -o the first name is reused, so data.json changes and the numbering does not go on to
    // data(3).json.
    EXPECT_EQ(Run({"-o", "-cp", "data.csv"}).status, 0);
    EXPECT_EQ(ReadFile("data.json"), "\xEF\xBB\xBF[{\"x\":1}]");
    EXPECT_FALSE(std::filesystem::exists(Path("data(3).json")));
}

TEST_F(Rowsmithcmd, OutputParameterAndSwitches)
{
    std::filesystem::create_directory(Path("in"));
    WriteFile("in/data.csv", "1,a\n2,b\n");
    // Without a header, rows become arrays instead of objects. The name result gains .json and is
    // resolved against the working folder, not the input's folder; a name with its own extension,
    // as result.txt below, is kept.
    EXPECT_EQ(Run({"-nh", "-cp", "in/data.csv", "result"}).status, 0);
    EXPECT_EQ(ReadFile("result.json"), "\xEF\xBB\xBF[[1,\"a\"],[2,\"b\"]]");
    EXPECT_EQ(Run({"--noheader", "in/data.csv", "result.txt"}).status, 0);
    EXPECT_TRUE(std::filesystem::exists(Path("result.txt")));
    // An empty output name counts as none given, so the result lands beside the input.
    EXPECT_EQ(Run({"-nh", "in/data.csv", ""}).status, 0);
    EXPECT_TRUE(std::filesystem::exists(Path("in/data.json")));

    // The modification time is copied to the nanosecond; without the switch it is not.
    const timespec old[2] = {{1000000000, 123456789}, {1000000000, 123456789}};
    // Must come before both runs, so that they convert the same old input and differ in time stamp
    // only through -dt.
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
    // FF FE marks little-endian UTF-16; a and NUL form one unit at bytes 2 and 3, leaving b at
    // byte 4 as half a unit. The length 5 keeps the NUL in the string, and the split literal stops
    // the escape \xFE from taking in the a as another hex digit.
    WriteFile("odd.csv", std::string("\xFF\xFE" "a\0b", 5));
    WriteFile("good.csv", m_csv);
    std::filesystem::create_directory(Path("folder"));
    // A folder under the output's name makes opening it fail even for root, whom permission bits
    // would not stop.
    std::filesystem::create_directory(Path("taken.json"));
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> err;
    };
    const std::vector<Case> cases{
        {{"folder"}, {"Error - File not found:\n" + Path("folder").string(), "Failed to load CSV file:\n"}},
        {{"empty.csv"}, {"Error Reading CSV File:\n" + Path("empty.csv").string(), "Failed to load CSV file:\n"}},
        {{"odd.csv"}, {"Invalid UTF-16 text at byte 4", "Error Reading CSV File:\n"}},
        {{"good.csv", "missing/out.json"},
         {"***Output folder is not writable.\n" + Path("missing/out.json").string() + "\n"}},
        {{"-o", "good.csv", "taken.json"},
         {"Error - Failed to open file:\n" + Path("taken.json").string(),
          "Error saving JSON file:\n" + Path("taken.json").string()}},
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
    // Only the owner may read it, so the unprivileged user is refused.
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
    // The folder itself is writable to everyone, so replacing the file would be possible there;
    // the program must still respect the file's own read-only bits.
    std::filesystem::permissions(Path("readonly.json"), std::filesystem::perms(0444));
    r = RunUnprivileged({"-o", "data.csv", "readonly.json"});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, Has("Error - Failed to open file:\n" + Path("readonly.json").string()));
    EXPECT_EQ(ReadFile("readonly.json"), "keep me");
}

TEST_F(Rowsmithcmd, AFailedWriteLeavesTheOldOutputAlone)
{
    std::string big = "n\n";
    // The input comes to 8892 bytes and its JSON is longer still, well past the 4096 bytes that
    // ulimit -f 4 allows in bash. Ignoring XFSZ is inherited by the program, so its write returns
    // an error instead of killing it.
    for (int i = 0; i < 2000; ++i) big += std::to_string(i) + "\n";
    WriteFile("big.csv", big);
    WriteFile("big.json", "previous");
    // A file-size limit makes the write fail part way, as a full disk would.
    const Result r = Run({"-o", "big.csv"}, "trap '' XFSZ; ulimit -f 4;");
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, Has("Error Writing to File:\n" + Path("big.json").string()));
    EXPECT_THAT(r.err, Has("Error saving JSON file:\n" + Path("big.json").string()));
    EXPECT_EQ(ReadFile("big.json"), "previous");
    // The two entries are big.csv and big.json.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir), {}), 2) << "no temporary file left";

    // Killed part way (the limit's signal, not ignored this time): still nothing left behind.
    EXPECT_NE(Run({"-o", "big.csv"}, "ulimit -f 4;").status, 0);
    EXPECT_EQ(ReadFile("big.json"), "previous");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir), {}), 2) << "no temporary file left";
}

TEST_F(Rowsmithcmd, RunningOutOfMemoryIsAnError)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs more address space than the limit leaves";
#endif
    // One row two million fields wide: naming its members by position takes
    // far more memory than the limit allows.
    std::string wide = "a\n";
    // The file is about 4 MB, small beside the limit of 150000 KiB of address space, so it is the
    // conversion that runs out.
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
    // The fixed seed gives the same 20 inputs on every run, so a failure can be repeated.
    std::mt19937 random(3);
    for (int i = 0; i < 20; ++i) {
        std::string bytes(random() % 3000, '\0');
        // Three bytes in four take any value from 0 to 255; the fourth is a comma, quote, line
        // feed or carriage return, so that separators, quoting and line ends meet often.
        for (char& c : bytes) c = static_cast<char>(random() % 4 ? random() % 256 : ",\"\n\r"[random() % 4]);
        WriteFile("noise.csv", bytes);
        // Without -o, later rounds would write numbered files and the check would keep reading the
        // first result.
        const Result r = Run({"-o", "-nh", "noise.csv"});
        if (r.status != 0) {
            EXPECT_THAT(r.err, Has("Error Reading CSV File:")); // nothing but empty lines
            continue;
        }
        const std::string json = ReadFile("noise.json");
        // Has to be an ASSERT: substr(3) below throws when the text is shorter than the mark.
        ASSERT_EQ(json.compare(0, 3, "\xEF\xBB\xBF"), 0);
        // The parser also rejects malformed UTF-8, so the noise bytes must have come out as proper
        // text.
        EXPECT_TRUE(nlohmann::json::accept(json.substr(3)));
    }
}

} // namespace
