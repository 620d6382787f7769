/*
 * Checks the tsFileCommon helpers that find an existing folder, let the user choose files or a
 * folder, test whether a file can be written and ask about overwriting. No user is needed:
 * RecordingChooser takes the place of the toolkit's choosers, and AnswerPrompt answers the message
 * box. Both return a prepared answer and record what they were asked, so the tests can compare
 * what goes out as well as what comes back. The write check runs in a separate probe process,
 * because it depends on which user makes it.
 */
#include "filechooser.h"
#include "guitest.h"
#include "twxfilecommon.h"

#include <wx/dirdlg.h>
#include <wx/filename.h>
#include <wx/stdpaths.h>

#include <optional>

namespace fs = std::filesystem;

namespace {

wxArrayString Strings(std::initializer_list<wxString> items)
{
    wxArrayString array;
    for (const wxString& item : items) array.Add(item);
    return array;
}

// Asks the toolkit for the folder, as its place differs between machines and users.
wxString DocumentsFolder()
{
    return wxStandardPaths::Get().GetAppDocumentsDir();
}

// --- GetExistingFolder --------------------------------------------------

class ExistingFolderTest : public TempFolderTest {};

TEST_F(ExistingFolderTest, UnusableStartsGiveTheDocumentsFolder)
{
    fs::create_directories(Path("sub"));
    // The bare name "sub" does exist once the current folder is m_dir, which shows that a relative
    // path is refused for being relative and not for being missing.
    const wxString relativeButExisting = wxFileName(WxPath("sub")).GetFullName();
    // The current folder belongs to the whole process, so it is put back at the end. The checks in
    // between are EXPECTs, which do not leave the test early.
    const fs::path previous = fs::current_path();
    fs::current_path(m_dir);
    // The root folder exists but does not count as a usable start. The last path has nothing but
    // the root left once its missing parts are dropped, so it ends the same way.
    for (const wxString& path : {wxString(), wxString("some/relative/folder"), relativeButExisting, wxString("/"),
                                 wxString("/no-such-top-folder/deeper")}) {
        EXPECT_EQ(tsFileCommon::GetExistingFolder(path), DocumentsFolder()) << "path: '" << path << "'";
    }
    fs::current_path(previous);
}

TEST_F(ExistingFolderTest, GivesTheDeepestExistingFolderAsWritten)
{
    fs::create_directories(Path("data"));
    const wxString data = WxPath("data");
    EXPECT_EQ(tsFileCommon::GetExistingFolder(data), data);
    EXPECT_EQ(tsFileCommon::GetExistingFolder(data + "/"), data + "/") << "an existing folder keeps its separator";
    // Missing parts are dropped from the end: "sub", then "new", which leaves the data folder
    // without a trailing separator.
    EXPECT_EQ(tsFileCommon::GetExistingFolder(data + "/new/sub"), data);
    EXPECT_EQ(tsFileCommon::GetExistingFolder(data + "/report.csv"), data) << "a file name counts as a folder";
}

// --- Choosers, through a stand-in for the toolkit's dialogs --------------

class RecordingChooser : public FileChooser {
public:
    // Fills `paths` on wxID_OK and otherwise leaves it as it was, so a test can tell whether
    // SelectInputFiles itself empties the list.
    int ChooseFiles(wxWindow*, const wxString& title, const wxString& startFolder, const wxString& wildcard,
                    long style, wxArrayString& paths) override
    {
        seenTitle = title;
        seenStart = startFolder;
        seenWildcard = wildcard;
        seenStyle = style;
        if (result == wxID_OK) paths = files;
        return result;
    }
    int ChooseFolder(wxWindow*, const wxString& message, const wxString& startFolder, long style,
                     wxString& folder) override
    {
        seenTitle = message;
        seenStart = startFolder;
        seenStyle = style;
        if (result == wxID_OK) folder = chosenFolder;
        return result;
    }

    // By default the user confirms; with `files` left empty that means confirming without a
    // choice.
    int result = wxID_OK;
    wxArrayString files;
    wxString chosenFolder;
    wxString seenTitle, seenStart, seenWildcard;
    long seenStyle = 0;
};

class ChooserTest : public TempFolderTest {
protected:
    void SetUp() override
    {
        // The base class goes first because Path() and the folder made here rely on its temporary
        // folder.
        TempFolderTest::SetUp();
        fs::create_directories(Path("in"));
        FileChooser::Install(&m_chooser);
    }
    void TearDown() override
    {
        // The installed pointer refers to a member of this fixture, so it must be withdrawn before
        // the fixture is destroyed.
        FileChooser::Install(nullptr);
        TempFolderTest::TearDown();
    }

    // m_remembered and m_paths are passed to be changed, so tests set them beforehand and inspect
    // them afterwards. An empty title asks for the default one.
    int SelectFiles(bool sort, const wxString& title = wxString())
    {
        return tsFileCommon::SelectInputFiles(nullptr, m_remembered, "CSV files (*.csv)|*.csv", m_paths, title, sort);
    }

    RecordingChooser m_chooser;
    wxString m_remembered;
    wxArrayString m_paths;
};

TEST_F(ChooserTest, ChosenFilesAreSortedAndTheirFolderIsRemembered)
{
    m_remembered = WxPath("in/missing");
    // Given out of order, with one path that takes a detour, to check sorting and normalising
    // apart from each other.
    m_chooser.files = Strings({WxPath("in/../in/b.csv"), WxPath("in/a.csv"), WxPath("in/C.csv")});
    EXPECT_EQ(SelectFiles(true), wxID_OK);
    EXPECT_EQ(m_chooser.seenTitle, "Select Input Files...");
    EXPECT_EQ(m_chooser.seenStart, WxPath("in")) << "starts in the existing part of the remembered folder";
    EXPECT_EQ(m_chooser.seenWildcard, "CSV files (*.csv)|*.csv");
    EXPECT_EQ(m_chooser.seenStyle, 0x211);
    EXPECT_EQ(m_remembered, WxPath("in")) << "the first chosen file's folder, normalised";
    // The order is case-sensitive and goes by the path as written: after "in/" the characters
    // compared are '.', 'C' and 'a', with codes 46, 67 and 97. The detour stays in the path,
    // although the remembered folder is normalised.
    EXPECT_EQ(m_paths, Strings({WxPath("in/../in/b.csv"), WxPath("in/C.csv"), WxPath("in/a.csv")}));
}

TEST_F(ChooserTest, UnsortedChoiceKeepsTheDialogsOrderAndTitle)
{
    m_chooser.files = Strings({WxPath("in/b.csv"), WxPath("in/a.csv")});
    EXPECT_EQ(SelectFiles(false, "Pick"), wxID_OK);
    EXPECT_EQ(m_chooser.seenTitle, "Pick");
    EXPECT_EQ(m_paths, m_chooser.files);
}

TEST_F(ChooserTest, ConfirmingNothingIsCancelAndKeepsTheRememberedFolder)
{
    // The chooser still returns wxID_OK here, but with no files, and that must be reported as a
    // cancel.
    m_remembered = WxPath("in");
    EXPECT_EQ(SelectFiles(true), wxID_CANCEL);
    EXPECT_EQ(m_remembered, WxPath("in"));
}

TEST_F(ChooserTest, DismissingEmptiesThePathsAndPassesTheResultOn)
{
    m_remembered = "/somewhere/else";
    // A stale entry, so that an empty list afterwards proves it was cleared.
    m_paths = Strings({"left over"});
    for (int result : {wxID_CANCEL, wxID_ABORT}) {
        m_chooser.result = result;
        EXPECT_EQ(SelectFiles(true), result);
        EXPECT_TRUE(m_paths.IsEmpty());
        EXPECT_EQ(m_remembered, "/somewhere/else");
    }
}

TEST_F(ChooserTest, FolderChooserStartsInTheRememberedFolderAndRemembersTheChoice)
{
    m_remembered = WxPath("in");
    m_chooser.chosenFolder = "/chosen";
    // The last argument asks for an existing folder and adds wxDD_DIR_MUST_EXIST to the style; the
    // next test passes false and gets the default style alone.
    EXPECT_EQ(tsFileCommon::SelectFolder(nullptr, "Output folder", m_remembered, true), wxID_OK);
    EXPECT_EQ(m_chooser.seenTitle, "Output folder");
    EXPECT_EQ(m_chooser.seenStart, WxPath("in"));
    EXPECT_EQ(m_chooser.seenStyle, wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
    EXPECT_EQ(m_remembered, "/chosen");
}

TEST_F(ChooserTest, FolderChooserFallsBackToTheDocumentsFolderAndKeepsTheFolderOnCancel)
{
    // Unlike the file chooser, which starts in the existing parent of a missing folder, this one
    // goes straight to the documents folder.
    m_remembered = WxPath("gone");
    m_chooser.result = wxID_CANCEL;
    EXPECT_EQ(tsFileCommon::SelectFolder(nullptr, "Output folder", m_remembered, false), wxID_CANCEL);
    EXPECT_EQ(m_chooser.seenStart, DocumentsFolder());
    EXPECT_EQ(m_chooser.seenStyle, wxDD_DEFAULT_STYLE);
    EXPECT_EQ(m_remembered, WxPath("gone"));
}

// --- CanWriteFile ---------------------------------------------------------

class CanWriteFileTest : public TempFolderTest {
protected:
    // Runs the check in a process of its own, as root or as the unprivileged user.
    CommandResult Check(const std::string& path, bool unprivileged) const
    {
        // The other user needs a copy of the probe that it can reach and run, so one is put in the
        // test's folder.
        const std::string probe = unprivileged ? CopyForUnprivilegedUser(CANWRITE_PROBE, m_dir) : CANWRITE_PROBE;
        // Quoting keeps an empty path as an argument of its own. The probe returns 2 unless it
        // gets exactly one argument, which would hide the result of the check.
        const std::string command = ShellQuote(probe) + " " + ShellQuote(path);
        return unprivileged ? RunAsUnprivilegedUser(command) : RunCommand(command);
    }
};

TEST_F(CanWriteFileTest, EachFailureIsLoggedWithItsTextAndTheFullPath)
{
    fs::create_directories(Path("locked"));
    // Others may enter and list the folder but not write to it. Root is not held back by
    // permission bits, so the two permission cases below run as the unprivileged user.
    fs::permissions(Path("locked"), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
    WriteFile("readonly.json", "[]");
    fs::permissions(Path("readonly.json"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

    struct Case {
        std::string path;
        bool unprivileged;
        std::string message;
    };
    const Case cases[] = {
        {"", false, "Error - invalid filename:\n\n"},
        {Path("missing/out.json").string(), false, "Error - folder does not exist:\n" + Path("missing/out.json").string()},
        {Path("locked/out.json").string(), true,
         "Error - no write permission on this folder:\n" + Path("locked/out.json").string()},
        {Path("readonly.json").string(), true,
         "Error - File is in use, or you do not have write permission:\n" + Path("readonly.json").string()},
    };
    for (const Case& c : cases) {
        const CommandResult result = Check(c.path, c.unprivileged);
        // Status 1 means that the check said no; 2 would mean that the probe could not make it.
        EXPECT_EQ(result.status, 1) << c.path << "\n" << result.output;
        // Searched for and not compared whole, since the log may put a time stamp in front of the
        // message.
        EXPECT_NE(result.output.find(c.message), std::string::npos) << "expected: " << c.message << "\ngot: " << result.output;
    }
}

TEST_F(CanWriteFileTest, NewOrWritableFilesPassSilently)
{
    WriteFile("existing.json", "[]");
    // Another user runs the probe, so the file must be writable by everyone.
    fs::permissions(Path("existing.json"), fs::perms::all);
    for (const std::string name : {"new.json", "existing.json"}) {
        const CommandResult result = Check(Path(name).string(), true);
        EXPECT_EQ(result.status, 0) << name << ": " << result.output;
        EXPECT_EQ(result.output, "") << name;
    }
}

// --- AskOverwrite -----------------------------------------------------------

struct PromptSeen {
    // OnInvoked fills these by position, so their order must match its list.
    wxString message, caption, yes, no, cancel, help;
    long style = 0;
};

// Answers the overwrite prompt with `answer` and records what it showed.
class AnswerPrompt : public wxExpectModalBase<wxMessageDialog, AnswerPrompt> {
public:
    AnswerPrompt(int answer, PromptSeen& seen) : m_answer(answer), m_seen(&seen) {}

protected:
    // Called in place of showing the box; the returned value is what the caller gets from
    // ShowModal. `m_seen` is a pointer to the test's record, which must outlive the prompt.
    int OnInvoked(wxMessageDialog* dialog) const override
    {
        *m_seen = {dialog->GetMessage(),     dialog->GetTitle(),     dialog->GetYesLabel(),
                   dialog->GetNoLabel(),      dialog->GetCancelLabel(), dialog->GetHelpLabel(),
                   dialog->GetMessageDialogStyle()};
        return m_answer;
    }

private:
    int m_answer;
    PromptSeen* m_seen;
};

struct Asked {
    int result;
    std::optional<bool> applyToAll;
    PromptSeen seen;
};

// Runs AskOverwrite once against a prepared answer. `applyToAll` in the result stays empty when no
// flag was passed, which keeps "not given" apart from false.
Asked Ask(int answer, bool giveApplyToAll, bool offerKeepAll, bool cancelInsteadOfNo = false,
          const wxString& file = "/out/report.json")
{
    Asked asked{0, std::nullopt, {}};
    bool applyToAll = true;  // must be reset by the prompt
    wxTEST_DIALOG(asked.result = tsFileCommon::AskOverwrite(nullptr, file, cancelInsteadOfNo, offerKeepAll,
                                                            giveApplyToAll ? &applyToAll : nullptr),
                  AnswerPrompt(answer, asked.seen));
    if (giveApplyToAll) asked.applyToAll = applyToAll;
    return asked;
}

TEST(AskOverwrite, EachButtonTranslatesIntoAResultAndTheToAllFlag)
{
    struct Case {
        int answer;
        bool giveApplyToAll;
        bool offerKeepAll;
        int result;
        std::optional<bool> applyToAll;
    };
    // With a flag the slots change meaning: the No slot carries YES TO ALL and the Cancel slot
    // carries No. So wxID_NO gives wxID_YES with the flag set to true, while the same answer
    // without a flag stays wxID_NO. Help means KEEP ALL in either case.
    const Case cases[] = {
        {wxID_YES, true, true, wxID_YES, false},
        {wxID_NO, true, true, wxID_YES, true},  // YES TO ALL
        {wxID_CANCEL, true, true, wxID_NO, false},  // No in the Cancel slot, or the box closed
        {wxID_HELP, true, true, wxID_DUPLICATE, true},  // KEEP ALL
        {wxID_NO, true, false, wxID_YES, true},
        {wxID_NO, false, true, wxID_NO, std::nullopt},
        {wxID_HELP, false, true, wxID_DUPLICATE, std::nullopt},
        {wxID_YES, false, false, wxID_YES, std::nullopt},  // the plain question
        {wxID_NO, false, false, wxID_NO, std::nullopt},
    };
    for (const Case& c : cases) {
        const Asked asked = Ask(c.answer, c.giveApplyToAll, c.offerKeepAll);
        const std::string which = "answer " + std::to_string(c.answer) + (c.giveApplyToAll ? ", flag" : "") +
                                  (c.offerKeepAll ? ", keep all" : "");
        EXPECT_EQ(asked.result, c.result) << which;
        EXPECT_EQ(asked.applyToAll, c.applyToAll) << which;
        EXPECT_EQ(asked.seen.caption, "Warning") << which;
    }
}

TEST(AskOverwrite, BatchPromptOffersYesYesToAllNoAndKeepAll)
{
    const Asked asked = Ask(wxID_YES, true, true);
    EXPECT_EQ(asked.seen.message, "File already exists:\n\n/out/report.json\n\nDo you want to Overwrite the file?\n"
                                  "\nSelect KEEP ALL to save new files as numbered versions.\n");
    EXPECT_EQ(asked.seen.style, wxYES_NO | wxICON_EXCLAMATION | wxHELP | wxCANCEL);
    // Tests just the start of the label and ignores its case.
    EXPECT_EQ(asked.seen.no.Upper().Find("YES TO"), 0) << asked.seen.no;
    EXPECT_EQ(asked.seen.help, "KEEP ALL");
    // The expected label comes from a second, plain prompt, so the test does not depend on how the
    // toolkit words its stock No.
    EXPECT_EQ(asked.seen.cancel, Ask(wxID_YES, false, false).seen.no) << "the Cancel slot shows the stock No";
    EXPECT_NE(Ask(wxID_YES, true, true, true).seen.cancel, asked.seen.cancel) << "or the stock Cancel";
}

TEST(AskOverwrite, PlainQuestionWithoutAFileName)
{
    // An empty name shortens the message to its general form, and with neither flag nor keep-all
    // the box has no Cancel or Help button.
    const Asked asked = Ask(wxID_YES, false, false, false, "");
    EXPECT_EQ(asked.seen.message, "File already exists!\n\nDo you want to Overwrite the file?\n");
    EXPECT_EQ(asked.seen.style, wxYES_NO | wxICON_EXCLAMATION);
}

} // namespace
