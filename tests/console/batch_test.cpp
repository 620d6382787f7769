// The console program's batch form (--into FOLDER), run end to end against
// its one-file form.

#include "support/shell.h"
#include "support/tempdir.h"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

struct Result {
    int status;
    std::string out;
    std::string err;
};

class Batch : public TempDirTest {
protected:
    // Runs the shell text `script` in the test folder, where "$P" is the program.
    Result RunScript(const std::string& script)
    {
        const std::string command = "cd " + ShellQuote(m_dir.string()) + " && P=" + ShellQuote(m_program) +
                                    " && { " + script + "\n} >" + ShellQuote(m_dir.string() + "/.out") + " 2>" +
                                    ShellQuote(m_dir.string() + "/.err");
        const int status = std::system(("bash -c " + ShellQuote(command)).c_str());
        Result r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(".out"), ReadFile(".err")};
        std::filesystem::remove(Path(".out"));
        std::filesystem::remove(Path(".err"));
        return r;
    }

    Result Run(const std::vector<std::string>& args, const std::string& prefix = "")
    {
        std::string command = prefix + " \"$P\"";
        for (const std::string& arg : args) command += " " + ShellQuote(arg);
        return RunScript(command);
    }

    // Every file under `folder`, by its path there, with its bytes.
    std::map<std::string, std::string> Files(const std::string& folder) const
    {
        std::map<std::string, std::string> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(Path(folder)))
            if (entry.is_regular_file())
                files[std::filesystem::relative(entry.path(), Path(folder)).string()] = ReadBytes(entry.path());
        return files;
    }

    std::string m_program = ROWSMITHCMD;
};

// Messages without their time of day, and without the batch's own lines
// that name a failed input.
std::string Messages(const std::string& err)
{
    static const std::regex time("^[0-9]{2}:[0-9]{2}:[0-9]{2}: ", std::regex::multiline);
    static const std::regex failed("^Failed: .*\n", std::regex::multiline);
    return std::regex_replace(std::regex_replace(err, failed, ""), time, "");
}

// The report's objects, one a line, without their times.
std::vector<nlohmann::json> ReportObjects(const std::string& text)
{
    std::vector<nlohmann::json> objects;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        nlohmann::json object = nlohmann::json::parse(line);
        object.erase("seconds");
        object.erase("mb_per_second");
        if (object.contains("summary")) object["summary"].erase("seconds");
        objects.push_back(object);
    }
    return objects;
}

// Each input converted as the one-file form converts it into the same
// folder, run after run in the batch's order: the same files, bytes,
// messages and report objects, under each set of options.
TEST_F(Batch, ConvertsEachInputAsTheOneFileFormDoes)
{
    const std::vector<std::string> optionSets[] = {
        {},
        {"-o", "-dt"},
        {"--lines", "--keep-order", "--typing", "exact", "--empty", "null"},
        {"-nh", "-cp", "--separator", "auto", "--no-bom"},
    };
    // In the order of their names, as the batch takes them.
    const std::vector<std::string> inputs = {"a/bad.csv", "a/ragged.csv", "a/semi.csv", "b/nope.csv", "b/x.csv",
                                             "b/\xC3\xA9t\xC3\xA9.csv"};
    for (const auto& options : optionSets) {
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(Path("a"));
        std::filesystem::create_directories(Path("b"));
        WriteFile("a/bad.csv", "\xEF\xBB\xBFh\nok\n\xFF\n");
        WriteFile("a/ragged.csv", "a,b,a\n1\n2,3,4,5\n");
        WriteFile("a/semi.csv", "x;y\n1;2\n");
        WriteFile("b/x.csv", "q,r\n007,1e3\n,\"\"\n");
        WriteFile("b/\xC3\xA9t\xC3\xA9.csv", "\xE9t\xE9\nd\xE9j\xE0\n");
        for (const std::string folder : {"batch", "single"}) {
            std::filesystem::create_directories(Path(folder));
            WriteFile(folder + "/x.json", "old");
            WriteFile(folder + "/semi.json", "old");
        }
        SCOPED_TRACE(::testing::PrintToString(options));

        std::vector<std::string> args = options;
        args.insert(args.end(), {"--report", "batch.jsonl", "--into", "batch", "a", "b/x.csv", "b/nope.csv"});
        const Result batch = RunScript("printf 'b/\\303\\251t\\303\\251.csv\\0' | \"$P\" -0 --inputs-from - " +
                                       [&] {
                                           std::string quoted;
                                           for (const std::string& arg : args) quoted += " " + ShellQuote(arg);
                                           return quoted;
                                       }());

        std::string singleErr;
        std::string singleReport;
        int failed = 0;
        for (const std::string& input : inputs) {
            std::vector<std::string> one = options;
            one.insert(one.end(), {"--report", "one.json", Path(input).string(), "single/"});
            const Result r = Run(one);
            failed += r.status != 0;
            singleErr += r.err;
            singleReport += ReadFile("one.json");
        }
        EXPECT_EQ(batch.status, failed ? 1 : 0);
        EXPECT_EQ(batch.out, "");
        EXPECT_EQ(Files("batch"), Files("single"));
        EXPECT_EQ(Messages(batch.err), std::regex_replace(Messages(singleErr), std::regex("/single/"), "/batch/"));
        std::vector<nlohmann::json> objects = ReportObjects(ReadFile("batch.jsonl"));
        ASSERT_FALSE(objects.empty());
        const nlohmann::json summary = objects.back();
        objects.pop_back();
        // The same objects but for where the outputs went.
        const std::string singleText = std::regex_replace(singleReport, std::regex("/single/"), "/batch/");
        EXPECT_EQ(objects, ReportObjects(singleText));
        EXPECT_EQ(summary["summary"]["inputs"], inputs.size());
        EXPECT_EQ(summary["summary"]["failed"], failed);
        if (std::find(options.begin(), options.end(), "-dt") != options.end()) {
            struct stat in;
            struct stat out;
            ASSERT_EQ(stat(Path("b/x.csv").c_str(), &in), 0);
            ASSERT_EQ(stat(Path("batch/x.json").c_str(), &out), 0);
            EXPECT_EQ(in.st_mtim.tv_sec, out.st_mtim.tv_sec);
        }
    }
}

// Inputs of one name from different folders all convert: an output
// written earlier in the run is never replaced, with -o either, and not
// read as an input once it holds that run's JSON.
TEST_F(Batch, KeepsEveryOutputOfTheRun)
{
    for (const std::string folder : {"a", "b", "c", "out"}) std::filesystem::create_directories(Path(folder));
    WriteFile("a/x.csv", "v\na\n");
    WriteFile("b/x.csv", "v\nb\n");
    WriteFile("c/x(1).csv", "v\nc\n");
    WriteFile("out/x.json", "old");
    WriteFile("out/y.csv", "v\ny\n");
    WriteFile("b/y.csv", "v\nb-y\n");
    const Result r = Run({"-o", "-cp", "--no-bom", "--into", "out", "a", "b", "c", "out/y.csv", "out/y.json"});
    EXPECT_EQ(r.status, 1);
    const std::map<std::string, std::string> expected{
        {"x.json", "[{\"v\":\"a\"}]"},
        {"x(1).json", "[{\"v\":\"b\"}]"},
        {"x(1)(1).json", "[{\"v\":\"c\"}]"},
        {"y.csv", "v\ny\n"},
        {"y.json", "[{\"v\":\"b-y\"}]"},
        {"y(1).json", "[{\"v\":\"y\"}]"},
    };
    // b/y.csv comes before out/y.csv and writes out/y.json; out/y.json is then refused as an input.
    EXPECT_EQ(Files("out"), expected) << r.err;
    EXPECT_THAT(r.err, HasSubstr("***Input file is an output of this run.\n" + Path("out/y.json").string() + "\n"));
}

// Each bad input is told about by name, and the others convert; nothing
// is written where the one-file form would not write.
TEST_F(Batch, TellsOfEachBadInputAndConvertsTheRest)
{
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string prefix;
        int status;
        std::string message;
        std::set<std::string> outputs;
    };
    const Case cases[] = {
        {"a missing file", {"--into", "out", "good.csv", "nope.csv"}, "", 1,
         "Error: ***Input file not found.\n" + Path("nope.csv").string() + "\nFailed: " + Path("nope.csv").string(),
         {"good.json"}},
        {"a folder without CSV files", {"--into", "out", "empty", "good.csv"}, "", 1,
         "***Folder holds no CSV files.\n" + Path("empty").string() + "\n", {"good.json"}},
        {"an unreadable file", {"--into", "out", "good.csv", "secret.csv"}, "setpriv --reuid=65534 --regid=65534 --clear-groups",
         1, "Error - Failed to open file:\n" + Path("secret.csv").string() + "\nPermission denied", {"good.json"}},
        {"a name twice", {"--into", "out", "good.csv", "./good.csv", "sub/../good.csv"}, "", 0,
         "Warning: ***Input file named more than once, converted once.\n" + Path("good.csv").string() + "\n",
         {"good.json"}},
        {"--into naming a file", {"--into", "good.csv", "good.csv"}, "", 1,
         "***Output folder is a file.\n" + Path("good.csv").string() + "\n", {}},
        {"--into naming a missing folder", {"--into", "nowhere", "good.csv"}, "", 1,
         "***Output folder not found.\n" + Path("nowhere").string() + "\n", {}},
        {"a name that is not UTF-8", {"--into", "out", "-0", "--inputs-from", "list", "good.csv"}, "", 1,
         "***Input name is not valid UTF-8, the only encoding file names are read in.\nbad\\xFF.csv\n", {"good.json"}},
        {"an unreadable list", {"--into", "out", "--inputs-from", "nolist", "good.csv"}, "", 1,
         "***Input list could not be read.\n" + Path("nolist").string() + "\nNo such file or directory", {}},
        {"a batch option without --into", {"--recursive", "good.csv"}, "", 1, "***--recursive goes with --into FOLDER only.",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(m_dir);
        for (const std::string folder : {"out", "empty", "sub"}) std::filesystem::create_directories(Path(folder));
        WriteFile("good.csv", "a\n1\n");
        WriteFile("secret.csv", "a\n1\n");
        WriteFile("list", std::string("bad\xFF.csv\0", 9));
        chmod(Path("secret.csv").c_str(), 0600);
        chmod(m_dir.c_str(), 0777);
        chmod(Path("out").c_str(), 0777);
        if (!c.prefix.empty()) {
            std::filesystem::copy_file(ROWSMITHCMD, Path(".Rowsmithcmd"));
            m_program = Path(".Rowsmithcmd").string();
        }
        const Result r = Run(c.args, c.prefix);
        m_program = ROWSMITHCMD;
        EXPECT_EQ(r.status, c.status);
        EXPECT_THAT(r.err, HasSubstr(c.message));
        std::set<std::string> outputs;
        for (const auto& [name, bytes] : Files("out")) outputs.insert(name);
        EXPECT_EQ(outputs, c.outputs) << r.err;
    }
}

// Ten thousand and one inputs of one name: ten thousand names are there
// to take, and the last input is refused by name with the one-file form's words.
TEST_F(Batch, GivesInputsOfOneNameNumberedNamesUntilNoneIsLeft)
{
    std::filesystem::create_directories(Path("out"));
    std::string list;
    for (int i = 0; i <= 10000; ++i) {
        const std::string folder = "d" + std::to_string(i);
        std::filesystem::create_directories(Path(folder));
        WriteFile(folder + "/x.csv", "a\n" + std::to_string(i) + "\n");
        list += folder + "/x.csv\n";
    }
    WriteFile("list", list);
    const Result r = Run({"-cp", "--no-bom", "--into", "out", "--inputs-from", "list"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(Messages(r.err), "Error: ***Output filename already exists.\n" + Path("out/x.json").string() + "\n");
    EXPECT_THAT(r.err, HasSubstr("Failed: " + Path("d9999/x.csv").string()));
    // The order of the names: d0, d1, d10, d100, ...; each output is its input's.
    EXPECT_EQ(ReadFile("out/x.json"), "[{\"a\":0}]");
    EXPECT_EQ(ReadFile("out/x(1).json"), "[{\"a\":1}]");
    EXPECT_EQ(ReadFile("out/x(2).json"), "[{\"a\":10}]");
    EXPECT_EQ(Files("out").size(), 10000u);
}

// Ctrl+C in the middle: the files in hand are finished or not written,
// the rest not started, and the report says which is which.
TEST_F(Batch, StopsAfterTheFilesInHandOnCtrlC)
{
    std::filesystem::create_directories(Path("in"));
    std::filesystem::create_directories(Path("out"));
    std::string csv = "a,b,c\n";
    for (int i = 0; i < 2000; ++i) csv += std::to_string(i) + ",text " + std::to_string(i) + ",1.5\n";
    for (int i = 0; i < 3000; ++i) WriteFile("in/f" + std::to_string(10000 + i) + ".csv", csv);
    ASSERT_EQ(Run({"in/f10000.csv", "expected.json"}).status, 0);
    const std::string expected = ReadFile("expected.json");

    // With job control, so that the program in the background is not started
    // with Ctrl+C ignored; interrupted once the first output is there.
    const Result r = RunScript("set -m; \"$P\" --report report.jsonl --into out in & pid=$!; "
                               "until [ -n \"$(ls out)\" ]; do sleep 0.01; done; kill -INT $pid; wait $pid");
    EXPECT_EQ(r.status, 1);
    std::vector<nlohmann::json> objects = ReportObjects(ReadFile("report.jsonl"));
    ASSERT_EQ(objects.size(), 3001u);
    const nlohmann::json summary = objects.back()["summary"];
    objects.pop_back();
    EXPECT_TRUE(summary["interrupted"]);
    std::size_t converted = 0;
    for (const nlohmann::json& object : objects) {
        if (object["result"] == "converted") {
            ++converted;
            EXPECT_EQ(ReadBytes(object["output"].get<std::string>()), expected);
        } else {
            EXPECT_EQ(object["result"], "stopped");
        }
    }
    EXPECT_GT(converted, 0u);
    EXPECT_LT(converted, 3000u);
    EXPECT_EQ(summary["converted"], converted);
    // Only the files the report says were written, each complete; no temporary file.
    EXPECT_EQ(Files("out").size(), converted);
}

} // namespace
