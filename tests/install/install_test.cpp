// The install rules, checked on a real install into a fresh folder: the tree
// it makes, the desktop entry and metadata through their validators, the man
// pages through man, and the installed console program at work.

#include "support/shell.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <regex>
#include <set>
#include <utility>

namespace {

struct Output {
    int status;
    std::string text;
};

// Runs a shell command and returns its exit status and standard output.
Output Capture(const std::string& command)
{
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return {-1, ""};
    std::string text;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
    const int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

const int kIconSizes[] = {16, 32, 48, 64, 128, 256};

// Width and height from a PNG file's header chunk, which follows the
// eight-byte signature and the chunk's length and type.
std::pair<int, int> PngSize(const std::string& bytes)
{
    if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1A\n") != 0) return {0, 0};
    auto at = [&](size_t i) {
        int value = 0;
        for (size_t k = i; k < i + 4; ++k) value = value << 8 | static_cast<unsigned char>(bytes[k]);
        return value;
    };
    return {at(16), at(20)};
}

class Installed : public TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        const Output install = Capture("DESTDIR=" + ShellQuote(Path("root").string()) + " " + ShellQuote(CMAKE_COMMAND) +
                                       " --install " + ShellQuote(BUILD_DIR) + " --prefix /usr 2>&1");
        ASSERT_EQ(install.status, 0) << install.text;
    }

    // The installed file at `path`, relative to the prefix.
    std::string At(const std::string& path) const { return Path("root/usr/" + path).string(); }

    std::string IconPath(int size) const
    {
        const std::string folder = std::to_string(size) + "x" + std::to_string(size);
        return "usr/share/icons/hicolor/" + folder + "/apps/" + m_id + ".png";
    }

    const std::string m_id = APP_ID;
};

TEST_F(Installed, TreeHoldsTheProgramsAndTheirFilesAndNothingElse)
{
    std::set<std::string> expected{
        "usr/bin/Rowsmith",
        "usr/bin/Rowsmithcmd",
        "usr/share/applications/" + m_id + ".desktop",
        "usr/share/bash-completion/completions/Rowsmithcmd",
        "usr/share/doc/rowsmith/LICENSE",
        "usr/share/doc/rowsmith/README.md",
        "usr/share/man/man1/Rowsmith.1",
        "usr/share/man/man1/Rowsmithcmd.1",
        "usr/share/metainfo/" + m_id + ".metainfo.xml",
    };
    for (int size : kIconSizes) expected.insert(IconPath(size));
    std::set<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(Path("root")))
        if (!entry.is_directory()) found.insert(entry.path().lexically_relative(Path("root")).string());
    EXPECT_EQ(found, expected);

    for (const char* program : {"bin/Rowsmith", "bin/Rowsmithcmd"}) {
        const auto perms = std::filesystem::status(At(program)).permissions();
        EXPECT_NE(perms & std::filesystem::perms::others_exec, std::filesystem::perms::none) << program;
    }
    for (int size : kIconSizes)
        EXPECT_EQ(PngSize(ReadBytes(Path("root/" + IconPath(size)))), std::make_pair(size, size)) << size;
}

TEST_F(Installed, DesktopEntryAndMetadataPassTheirValidators)
{
    const std::string entry = At("share/applications/" + m_id + ".desktop");
    const Output desktop = Capture("desktop-file-validate " + ShellQuote(entry) + " 2>&1");
    EXPECT_EQ(desktop.status, 0);
    EXPECT_EQ(desktop.text, "");

    const Output metadata =
        Capture("appstreamcli validate --no-net " + ShellQuote(At("share/metainfo/" + m_id + ".metainfo.xml")) + " 2>&1");
    EXPECT_EQ(metadata.status, 0) << metadata.text;

    // What the validators cannot see: the entry starts a program that is
    // installed and names the installed icon.
    const std::string text = ReadBytes(entry);
    std::smatch exec;
    ASSERT_TRUE(std::regex_search(text, exec, std::regex("\nExec=([^ \n]+)")));
    EXPECT_TRUE(std::filesystem::exists(At("bin/" + exec[1].str()))) << exec[1];
    EXPECT_NE(text.find("\nIcon=" + m_id + "\n"), std::string::npos) << "the installed icons' name";
}

TEST_F(Installed, ManPagesRenderWithoutWarningsAndNameEverySwitch)
{
    for (const char* page : {"Rowsmith.1", "Rowsmithcmd.1"}) {
        const std::string file = ShellQuote(At(std::string("share/man/man1/") + page));
        const Output warnings = Capture("MANWIDTH=80 man --warnings -l " + file + " 2>&1 >/dev/null");
        EXPECT_EQ(warnings.status, 0) << page;
        EXPECT_EQ(warnings.text, "") << page;
    }

    // Every long switch that the program's help lists is described in its page.
    const Output help = Capture(ShellQuote(At("bin/Rowsmithcmd")) + " --help 2>&1");
    const Output page = Capture("MANWIDTH=80 LC_ALL=C man -l " + ShellQuote(At("share/man/man1/Rowsmithcmd.1")));
    const std::regex longSwitch("--[a-z]+");
    int switches = 0;
    for (std::sregex_iterator it(help.text.begin(), help.text.end(), longSwitch), end; it != end; ++it, ++switches)
        EXPECT_NE(page.text.find(it->str()), std::string::npos) << it->str();
    EXPECT_GE(switches, 6) << help.text;
}

// What bash offers for the end of a command line, the replies sorted and
// joined by spaces: bash-completion loads the installed file as it loads any
// command's, from share/bash-completion/completions under a folder of
// XDG_DATA_DIRS. The words of `extraSwitches` are added to the file's table
// of switches first.
const char kCompleteScript[] = R"sh(
. /usr/share/bash-completion/bash_completion
loader=$(complete -p -D | sed -n 's/.* -F \([^ ]*\).*/\1/p')
"$loader" Rowsmithcmd
completer=$(complete -p Rowsmithcmd | sed -n 's/.* -F \([^ ]*\).*/\1/p')
eval "_rowsmithcmd_switches+=($2)"
COMP_LINE=$1
COMP_POINT=${#COMP_LINE}
read -ra COMP_WORDS <<<"$COMP_LINE"
[[ $COMP_LINE == *' ' ]] && COMP_WORDS+=('')
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
"$completer" Rowsmithcmd "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}" 2>/dev/null
printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd ' '
)sh";

TEST_F(Installed, BashCompletesTheSwitchesAndCsvFilesThenJsonFiles)
{
    WriteFile("complete.sh", kCompleteScript);
    std::filesystem::create_directories(Path("work/sub"));
    for (const char* name : {"a.csv", "B.CSV", "notes.txt", "old.json"}) WriteFile(std::string("work/") + name, "");
    auto complete = [&](const std::string& line, const std::string& extraSwitches = "") {
        const Output run = Capture("cd " + ShellQuote(Path("work").string()) + " && XDG_DATA_DIRS=" +
                                   ShellQuote(At("share")) + " BASH_COMPLETION_USER_DIR=" + ShellQuote(Path("none").string()) +
                                   " bash --norc --noprofile ../complete.sh " + ShellQuote(line) + " " +
                                   ShellQuote(extraSwitches) + " 2>&1");
        EXPECT_EQ(run.status, 0) << line << run.text;
        return run.text.substr(0, run.text.find('\n'));
    };

    // Every switch in the program's help, short and long.
    const Output help = Capture(ShellQuote(At("bin/Rowsmithcmd")) + " --help 2>&1");
    const std::regex option("\n +(--?[A-Za-z0-9][a-z-]*)(, (--[a-z][a-z-]*))?");
    std::set<std::string> switches;
    for (std::sregex_iterator it(help.text.begin(), help.text.end(), option), end; it != end; ++it)
        for (int group : {1, 3})
            if ((*it)[group].matched) switches.insert((*it)[group]);
    std::string all;
    for (const std::string& name : switches) all += (all.empty() ? "" : " ") + name;
    EXPECT_GE(switches.size(), 12u) << help.text;
    EXPECT_EQ(complete("Rowsmithcmd -"), all);

    const std::string typing = "'--typing=standard exact text' --report=FILE";
    const struct {
        std::string line, extraSwitches, offered;
    } cases[] = {
        {"Rowsmithcmd --comp", "", "--compact"},
        {"Rowsmithcmd ", "", "B.CSV a.csv sub"},
        {"Rowsmithcmd -cp su", "", "sub"},
        {"Rowsmithcmd -o a.csv ", "", "old.json sub"},
        {"Rowsmithcmd - ", "", "old.json sub"},
        {"Rowsmithcmd a.csv old.json ", "", ""},
        // Switches that take a value, as the table describes them.
        {"Rowsmithcmd --typing ", typing, "exact standard text"},
        // Offered so that the shell takes them as a value, not as its own.
        {"Rowsmithcmd --separator ", "", ", \\; \\| auto tab"},
        {"Rowsmithcmd --typing=s", typing, "standard"},
        {"Rowsmithcmd --typing text ", typing, "B.CSV a.csv sub"},
        {"Rowsmithcmd a.csv --report ", typing, "B.CSV a.csv notes.txt old.json sub"},
    };
    for (const auto& c : cases) EXPECT_EQ(complete(c.line, c.extraSwitches), c.offered) << c.line;
}

TEST_F(Installed, ConsoleProgramConvertsAFile)
{
    WriteFile("people.csv", "name,age\nBob,42\n");
    const std::string program = ShellQuote(At("bin/Rowsmithcmd"));
    const Output run = Capture(program + " -cp " + ShellQuote(Path("people.csv").string()));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(ReadFile("people.json"), "\xEF\xBB\xBF[{\"age\":42,\"name\":\"Bob\"}]");

    const Output version = Capture(program + " --version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.text, "Rowsmithcmd Version 1.2\n");
}

} // namespace
