// The main window and its batch run, driven through the real MainFrame:
// files and folders come from a stand-in chooser, the overwrite prompt is
// answered with wxTEST_DIALOG, Cancel comes from a stand-in progress display.
#include "guitest.h"

#include "aboutdialog.h"
#include "batchprogress.h"
#include "batchresults.h"
#include "filechooser.h"
#include "folderwalk.h"
#include "logmessagebox.h"
#include "mainframe.h"
#include "mylog.h"
#include "optionsdialog.h"
#include "previewdialog.h"
#include "programinfo.h"
#include "resultsbox.h"
#include "settingsstore.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dnd.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/msgdlg.h>
#include <wx/progdlg.h>
#include <wx/radiobut.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/uiaction.h>
#include <wx/weakref.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char* const bom = "\xEF\xBB\xBF";

// Hands back the files and the folder a test has put in.
class StubChooser : public FileChooser {
public:
    int ChooseFiles(wxWindow*, const wxString&, const wxString&, const wxString&, long, wxArrayString& paths) override
    {
        paths = files;
        return filesResult;
    }
    int ChooseFolder(wxWindow*, const wxString&, const wxString& startFolder, long, wxString& chosen) override
    {
        folderStart = startFolder;
        chosen = folder;
        return folderResult;
    }

    wxArrayString files;
    int filesResult = wxID_OK;
    wxString folder;
    int folderResult = wxID_OK;
    wxString folderStart;
};

// Records which files were shown in hand. A Cancel pressed after the last
// update of file `cancelDuring` shows at the next file's first update, as a
// dialog sees a click only when it next handles its events; a test may also
// set `cancelled` itself, as a press seen at any other moment.
class StubProgress : public BatchProgress {
public:
    StubProgress(std::vector<int>& shown, int cancelDuring, bool& cancelled)
        : m_shown(shown), m_cancelDuring(cancelDuring), m_cancelled(cancelled)
    {
    }
    void Update(int index, std::uint64_t, std::uint64_t) override
    {
        if (m_shown.empty() || m_shown.back() != index) m_shown.push_back(index);
        if (m_cancelDuring >= 0 && index > m_cancelDuring) m_cancelled = true;
    }
    bool WasCancelled() const override { return m_cancelled; }
    void Activate() override {}

private:
    std::vector<int>& m_shown;
    const int m_cancelDuring;
    bool& m_cancelled;
};

// Keeps what is logged, and where the log was flushed, in order, and the
// results attached to the last message that carried them.
class RecordingLog : public wxLog {
public:
    void Flush() override
    {
        entries.push_back("(flush)");
        wxLog::Flush();
    }

    std::vector<std::string> entries;
    AttachedResults results;

protected:
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info) override
    {
        results.ReadFrom(info);
        entries.push_back((level == wxLOG_Error ? "error: " : "message: ") + msg.utf8_string());
    }
};

// The overwrite prompt: checks that it names the output file, runs
// `meanwhile` as if the user did something while it is up, answers with `answer`.
class ExpectPrompt : public wxExpectModalBase<wxMessageDialog, ExpectPrompt> {
public:
    ExpectPrompt(wxString path, int answer, std::function<void()> meanwhile = {})
        : m_path(std::move(path)), m_answer(answer), m_meanwhile(std::move(meanwhile))
    {
    }

protected:
    int OnInvoked(wxMessageDialog* dialog) const override
    {
        EXPECT_NE(dialog->GetMessage().Find(":\n\n" + m_path + "\n\n"), wxNOT_FOUND)
            << "prompt: " << dialog->GetMessage().utf8_string();
        if (m_meanwhile) m_meanwhile();
        return m_answer;
    }

private:
    wxString m_path;
    int m_answer;
    std::function<void()> m_meanwhile;
};

// The Options dialog: `choose` sets its controls as a user would, then
// it is closed with `answer`.
class ChooseOptions : public wxExpectModalBase<OptionsDialog, ChooseOptions> {
public:
    explicit ChooseOptions(std::function<void(OptionsDialog&)> choose, int answer = wxID_OK)
        : m_choose(std::move(choose)), m_answer(answer)
    {
    }

protected:
    int OnInvoked(OptionsDialog* dialog) const override
    {
        m_choose(*dialog);
        return m_answer;
    }

private:
    std::function<void(OptionsDialog&)> m_choose;
    int m_answer;
};

void Select(wxChoice* choice, const wxString& label)
{
    EXPECT_TRUE(choice->SetStringSelection(label)) << label;
}

// Every choice of the dialog back at its default, then `choose`'s.
std::function<void(OptionsDialog&)> FromDefaults(std::function<void(OptionsDialog&)> choose)
{
    return [choose](OptionsDialog& dialog) {
        for (wxChoice* choice : {dialog.m_separatorChoice, dialog.m_encodingChoice, dialog.m_layoutChoice,
                                 dialog.m_orderChoice, dialog.m_typingChoice, dialog.m_emptyChoice})
            choice->SetSelection(0);
        dialog.m_markCheck->SetValue(true);
        dialog.m_subfoldersCheck->SetValue(false);
        choose(dialog);
    };
}

// What the preview showed.
class ExpectPreview : public wxExpectModalBase<PreviewDialog, ExpectPreview> {
public:
    ExpectPreview(wxString& caption, wxString& text) : m_caption(caption), m_text(text) {}

protected:
    int OnInvoked(PreviewDialog* dialog) const override
    {
        m_caption = dialog->m_caption->GetLabel();
        m_text = dialog->m_text->GetValue();
        EXPECT_FALSE(dialog->m_text->IsEditable());
        return wxID_CANCEL;
    }

private:
    wxString& m_caption;
    wxString& m_text;
};

// The prompt's buttons and what the dialog reports for each.
const int answerYes = wxID_YES;
const int answerYesToAll = wxID_NO;
const int answerNo = wxID_CANCEL;
const int answerKeepAll = wxID_HELP;

class MainFrameTest : public TempFolderTest {
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        fs::create_directories(Path("in"));
        fs::create_directories(Path("out"));
        fs::permissions(Path("out"), fs::perms::all);
        m_program.m_busyCursor = wxCursor(wxCURSOR_WAIT);
        wxTheApp->SetAppDisplayName(m_program.m_appName);
        FileChooser::Install(&m_chooser);
        BatchProgress::Install([this](wxWindow*, const wxArrayString& files) {
            m_total = static_cast<int>(files.size());
            return std::make_unique<StubProgress>(m_progress, m_cancelDuring, m_cancelled);
        });
        m_previousLog = wxLog::SetActiveTarget(&m_log);
        m_frame = new MainFrame;
        m_frame->Show(); // the first show fills the controls from the options
    }

    void TearDown() override
    {
        if (m_frame) m_frame->Destroy();
        PumpEvents();
        wxLog::SetActiveTarget(m_previousLog);
        BatchProgress::Install(nullptr);
        FileChooser::Install(nullptr);
        TempFolderTest::TearDown();
    }

    static void Click(wxWindow* control, wxEventType type = wxEVT_BUTTON)
    {
        wxCommandEvent click(type, control->GetId());
        click.SetEventObject(control);
        click.SetInt(1);
        control->HandleWindowEvent(click);
    }

    // Writes the inputs into in/ and chooses them through the input Browse button.
    void ChooseInputs(const std::vector<std::pair<std::string, std::string>>& files)
    {
        m_chooser.files.clear();
        for (const auto& [name, bytes] : files) {
            WriteFile("in/" + name, bytes);
            m_chooser.files.push_back(WxPath("in/" + name));
        }
        Click(m_frame->m_inputBrowseButton);
    }

    void ChooseOutputFolder(const wxString& folder)
    {
        m_chooser.folder = folder;
        Click(m_frame->m_outputBrowseButton);
    }

    // Presses EXECUTE; the log then holds exactly what the run logged.
    void Execute()
    {
        m_log.entries.clear();
        Click(m_frame->m_executeButton);
    }

    static std::string Summary(int converted, int total)
    {
        return "message: Converted " + std::to_string(converted) + " out of " + std::to_string(total) + " files.\n";
    }

    std::string Output(const std::string& name) const { return ReadBytes(Path("out/" + name)); }

    // WriteFile, making the folders on the way.
    void WriteInFolder(const std::string& name, const std::string& bytes) const
    {
        fs::create_directories(Path(name).parent_path());
        WriteFile(name, bytes);
    }

    ProgramInfo m_program;
    StubChooser m_chooser;
    RecordingLog m_log;
    wxLog* m_previousLog = nullptr;
    std::vector<int> m_progress;
    int m_cancelDuring = -1;
    bool m_cancelled = false;
    int m_total = 0;
    wxWeakRef<MainFrame> m_frame;
};

TEST_F(MainFrameTest, ChoosingFilesFillsTheListCaptionAndOutputFolder)
{
    ChooseInputs({{"b.csv", "x\n1\n"}, {"a.csv", "x\n2\n"}, {"c.csv", "x\n3\n"}});

    EXPECT_EQ(m_frame->m_inputFilesText->GetValue(),
              WxPath("in/a.csv") + "\n" + WxPath("in/b.csv") + "\n" + WxPath("in/c.csv") + "\n");
    EXPECT_EQ(m_frame->FindWindow(ID_INPUT_BOX)->GetLabel(), "Input Files: (3 selected)");
    EXPECT_EQ(m_frame->m_outputFolder, WxPath("in"));
    EXPECT_EQ(m_frame->m_outputFolderText->GetValue(), WxPath("in"));

    // A second choice keeps the output folder; a dismissed one empties the list.
    ChooseOutputFolder(WxPath("out"));
    ChooseInputs({{"d.csv", "x\n4\n"}});
    EXPECT_EQ(m_frame->m_outputFolder, WxPath("out"));
    m_chooser.filesResult = wxID_CANCEL;
    Click(m_frame->m_inputBrowseButton);
    EXPECT_TRUE(m_frame->m_inputFiles.empty());
    EXPECT_EQ(m_frame->m_inputFilesText->GetValue(), "");
    EXPECT_EQ(m_frame->FindWindow(ID_INPUT_BOX)->GetLabel(), "Input Files:");
}

// A dismissed folder chooser must leave the folder that is shown, and
// written to, exactly as it was: unset stays unset, a set folder stays.
TEST_F(MainFrameTest, DismissedFolderChooserKeepsTheOutputFolder)
{
    m_frame->m_inputFolder = WxPath("in");
    m_chooser.folderResult = wxID_CANCEL;
    m_chooser.folder = WxPath("elsewhere");

    Click(m_frame->m_outputBrowseButton);
    EXPECT_EQ(m_chooser.folderStart, WxPath("in")) << "the chooser opens in the input folder";
    EXPECT_EQ(m_frame->m_outputFolder, "");
    EXPECT_EQ(m_frame->m_outputFolderText->GetValue(), "");

    m_chooser.folderResult = wxID_OK;
    ChooseOutputFolder(WxPath("out"));
    m_chooser.folderResult = wxID_CANCEL;
    Click(m_frame->m_outputBrowseButton);
    EXPECT_EQ(m_frame->m_outputFolder, WxPath("out"));
    EXPECT_EQ(m_frame->m_outputFolderText->GetValue(), WxPath("out"));
}

TEST_F(MainFrameTest, UseInputFolderTakesTheNearestExistingFolder)
{
    Click(m_frame->m_useInputFolderButton);
    EXPECT_EQ(m_frame->m_outputFolder, "") << "no files chosen: nothing changes";

    fs::create_directories(Path("in/sub"));
    ChooseInputs({{"sub/a.csv", "x\n1\n"}});
    ChooseOutputFolder(WxPath("out"));
    Click(m_frame->m_useInputFolderButton);
    EXPECT_EQ(m_frame->m_outputFolderText->GetValue(), WxPath("in/sub"));

    fs::remove_all(Path("in/sub"));
    Click(m_frame->m_useInputFolderButton);
    EXPECT_EQ(m_frame->m_outputFolder, WxPath("in"));
}

TEST_F(MainFrameTest, ConvertsEveryFileWithTheDefaultOptions)
{
    ChooseInputs({{"report.csv", "name,n\nx,1\n"}, {"data.backup.csv", "a\n2.5\n"}, {"notes", "a\ntext\n"}});
    ChooseOutputFolder(WxPath("out"));
    Execute();

    EXPECT_EQ(Output("report.json"), std::string(bom) + "[\n   {\n      \"n\": 1,\n      \"name\": \"x\"\n   }\n]");
    EXPECT_EQ(Output("data.backup.json"), std::string(bom) + "[\n   {\n      \"a\": 2.5\n   }\n]");
    EXPECT_EQ(Output("notes.json"), std::string(bom) + "[\n   {\n      \"a\": \"text\"\n   }\n]");
    EXPECT_EQ(m_log.entries, (std::vector<std::string>{"(flush)", Summary(3, 3)}));
    EXPECT_EQ(m_total, 3);
    EXPECT_EQ(m_progress, (std::vector<int>{0, 1, 2}));
}

TEST_F(MainFrameTest, TheOptionControlsReachTheOutput)
{
    ChooseInputs({{"a.csv", "name,n\nx,1\n"}});
    ChooseOutputFolder(WxPath("out"));
    m_frame->m_headerCheck->SetValue(false);
    m_frame->m_compactCheck->SetValue(true);
    m_frame->m_namedArrayRadio->SetValue(true);
    Click(m_frame->m_namedArrayRadio, wxEVT_RADIOBUTTON);
    ASSERT_TRUE(m_frame->m_arrayNameText->IsEnabled());
    EXPECT_EQ(m_frame->m_arrayNameText->GetValue(), "values");
    m_frame->m_arrayNameText->SetValue("rows");
    Execute();
    EXPECT_EQ(Output("a.json"), std::string(bom) + R"({"rows":[["name","n"],["x",1]]})");

    // Back to a simple array: the name is kept but no longer used.
    m_frame->m_simpleArrayRadio->SetValue(true);
    Click(m_frame->m_simpleArrayRadio, wxEVT_RADIOBUTTON);
    EXPECT_FALSE(m_frame->m_arrayNameText->IsEnabled());
    EXPECT_EQ(m_frame->m_arrayNameText->GetValue(), "rows");
    fs::remove(Path("out/a.json"));
    Execute();
    EXPECT_EQ(Output("a.json"), std::string(bom) + R"([["name","n"],["x",1]])");
}

// Outputs a.json and b.json exist; c.json does not.
class OverwriteTest : public MainFrameTest {
protected:
    void SetUp() override
    {
        MainFrameTest::SetUp();
        WriteFile("out/a.json", "old a");
        WriteFile("out/b.json", "old b");
        ChooseInputs({{"a.csv", "v\n1\n"}, {"b.csv", "v\n2\n"}, {"c.csv", "v\n3\n"}});
        ChooseOutputFolder(WxPath("out"));
    }

    wxString OutPath(const std::string& name) const { return WxPath("out/" + name); }
    static std::string Json(int v) { return std::string(bom) + "[\n   {\n      \"v\": " + std::to_string(v) + "\n   }\n]"; }
};

TEST_F(OverwriteTest, YesOverwritesAndNoSkipsOnlyThatFile)
{
    wxTEST_DIALOG(Execute(), ExpectPrompt(OutPath("a.json"), answerYes), ExpectPrompt(OutPath("b.json"), answerNo));
    EXPECT_EQ(Output("a.json"), Json(1));
    EXPECT_EQ(Output("b.json"), "old b");
    EXPECT_EQ(Output("c.json"), Json(3));
    EXPECT_EQ(m_log.entries, (std::vector<std::string>{"(flush)", Summary(2, 3)}));
}

TEST_F(OverwriteTest, YesToAllOverwritesEveryLaterFileWithoutAsking)
{
    wxTEST_DIALOG(Execute(), ExpectPrompt(OutPath("a.json"), answerYesToAll));
    EXPECT_EQ(Output("a.json"), Json(1));
    EXPECT_EQ(Output("b.json"), Json(2));
    EXPECT_EQ(Output("c.json"), Json(3));
    EXPECT_EQ(m_log.entries, (std::vector<std::string>{"(flush)", Summary(3, 3)}));

    // The answer lasts one run: the next run asks again.
    wxTEST_DIALOG(Execute(), ExpectPrompt(OutPath("a.json"), answerNo), ExpectPrompt(OutPath("b.json"), answerNo),
                  ExpectPrompt(OutPath("c.json"), answerNo));
}

TEST_F(OverwriteTest, KeepAllWritesNumberedFilesWithTheInputDates)
{
    WriteFile("out/b(1).json", "taken");
    const auto base = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
    const std::vector<fs::file_time_type> inputTimes = {base + std::chrono::nanoseconds(123456789),
                                                        base + std::chrono::hours(5), base + std::chrono::hours(30)};
    for (int i = 0; i < 3; ++i) fs::last_write_time(Path("in/" + std::string(1, char('a' + i)) + ".csv"), inputTimes[i]);
    m_frame->m_keepDateCheck->SetValue(true);

    wxTEST_DIALOG(Execute(), ExpectPrompt(OutPath("a.json"), answerKeepAll));

    EXPECT_EQ(Output("a.json"), "old a");
    EXPECT_EQ(Output("b.json"), "old b");
    EXPECT_EQ(Output("b(1).json"), "taken");
    EXPECT_EQ(Output("a(1).json"), Json(1));
    EXPECT_EQ(Output("b(2).json"), Json(2));
    EXPECT_EQ(Output("c.json"), Json(3)) << "a missing output keeps its plain name";
    EXPECT_EQ(fs::last_write_time(Path("out/a(1).json")), inputTimes[0]);
    EXPECT_EQ(fs::last_write_time(Path("out/b(2).json")), inputTimes[1]);
    EXPECT_EQ(fs::last_write_time(Path("out/c.json")), inputTimes[2]);
    EXPECT_EQ(m_log.entries, (std::vector<std::string>{"(flush)", Summary(3, 3)}));
}

// Also run with LC_ALL=C (see CMakeLists.txt): file names are UTF-8 whatever the locale.
TEST_F(MainFrameTest, NonAsciiNamesConvert)
{
    ChooseInputs({{"caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC.csv", "a\n1\n"}});
    ChooseOutputFolder(WxPath("out"));
    Execute();
    EXPECT_EQ(Output("caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC.json"),
              std::string(bom) + "[\n   {\n      \"a\": 1\n   }\n]");
    EXPECT_EQ(m_log.entries, (std::vector<std::string>{"(flush)", Summary(1, 1)}));
}

TEST_F(MainFrameTest, AnOutputThatIsTheInputIsSkipped)
{
    ChooseInputs({{"x.json", "a\n1\n"}, {"y.csv", "a\n2\n"}});
    ChooseOutputFolder(WxPath("in"));
    Execute(); // a prompt for x.json fails the test
    EXPECT_EQ(ReadBytes(Path("in/x.json")), "a\n1\n");
    EXPECT_EQ(ReadBytes(Path("in/y.json")), std::string(bom) + "[\n   {\n      \"a\": 2\n   }\n]");
    const std::string refused = "error: Error - The output file would overwrite the input file:\n";
    EXPECT_EQ(m_log.entries,
              (std::vector<std::string>{refused + Path("in/x.json").string(), "(flush)", Summary(1, 2)}));
}

TEST_F(MainFrameTest, FailedFilesAreReportedAfterTheLoopAndTheRunGoesOn)
{
    ChooseInputs({{"empty.csv", ""}, {"header-only.csv", "a,b\n"}, {"good.csv", "a\n1\n"}});
    ChooseOutputFolder(WxPath("out"));
    Execute();

    ASSERT_EQ(m_log.entries.size(), 6u) << ::testing::PrintToString(m_log.entries);
    for (int i : {0, 2}) EXPECT_EQ(m_log.entries[i].rfind("error: ", 0), 0u) << "the store's own message first";
    EXPECT_EQ(m_log.entries[1], "error: Failed to load CSV file:\n" + Path("in/empty.csv").string());
    EXPECT_EQ(m_log.entries[3], "error: Failed to load CSV file:\n" + Path("in/header-only.csv").string());
    EXPECT_EQ(m_log.entries[4], "(flush)");
    EXPECT_EQ(m_log.entries[5], Summary(1, 3));
    EXPECT_FALSE(fs::exists(Path("out/empty.json")));
    EXPECT_TRUE(fs::exists(Path("out/good.json")));
}

// Cancel pressed while file k is in hand: that file is finished, no later
// one is started, whether or not it is the last but one.
TEST_F(MainFrameTest, CancelFinishesTheFileInHandAndStartsNoOther)
{
    struct Case {
        int total;
        int cancelDuring;
    };
    for (const Case& c : {Case{2, 0}, Case{3, 0}, Case{4, 2}}) {
        SCOPED_TRACE(::testing::Message() << c.total << " files, Cancel during file " << c.cancelDuring);
        fs::remove_all(Path("out"));
        fs::create_directories(Path("out"));
        std::vector<std::pair<std::string, std::string>> inputs;
        for (int i = 0; i < c.total; ++i) inputs.push_back({std::string(1, char('a' + i)) + ".csv", "v\n1\n"});
        ChooseInputs(inputs);
        ChooseOutputFolder(WxPath("out"));
        m_progress.clear();
        m_cancelled = false;
        m_cancelDuring = c.cancelDuring;
        Execute();

        std::vector<std::string> written;
        for (const auto& entry : fs::directory_iterator(Path("out"))) written.push_back(entry.path().filename().string());
        std::sort(written.begin(), written.end());
        std::vector<std::string> expected;
        for (int i = 0; i <= c.cancelDuring; ++i) expected.push_back(std::string(1, char('a' + i)) + ".json");
        EXPECT_EQ(written, expected);
        EXPECT_EQ(m_progress.back(), c.cancelDuring + 1) << "the press is seen before the next file";
        EXPECT_EQ(m_log.entries, (std::vector<std::string>{"(flush)", Summary(c.cancelDuring + 1, c.total)}));
        std::vector<wxString> outcomes;
        for (const wxArrayString& line : ResultCells(m_log.results.text)) outcomes.push_back(line[1]);
        std::vector<wxString> expectedOutcomes{"Result"};
        for (int i = 0; i < c.total; ++i) expectedOutcomes.push_back(i <= c.cancelDuring ? "converted" : "stopped");
        EXPECT_EQ(outcomes, expectedOutcomes) << "the files not started are stopped too";
    }
}

// The summary carries a line for every file: what became of it, and a
// numbered name where one was taken.
TEST_F(MainFrameTest, TheSummaryCarriesAResultForEveryFile)
{
    WriteFile("out/b.json", "old b");
    WriteFile("out/c.json", "old c");
    ChooseInputs({{"a.csv", ""}, {"b.csv", "v\n1\n"}, {"c.csv", "v\n2\n3\n"}, {"d.csv", "v\n4\n"}});
    ChooseOutputFolder(WxPath("out"));
    wxTEST_DIALOG(Execute(), ExpectPrompt(WxPath("out/b.json"), answerNo),
                  ExpectPrompt(WxPath("out/c.json"), answerKeepAll));

    EXPECT_EQ(m_log.entries.back(), Summary(2, 4));
    EXPECT_EQ(m_log.results.outputFolder, WxPath("out"));
    // The rows written are the report's, whose cell batchresults_test checks.
    wxString withoutRows;
    for (wxArrayString line : ResultCells(m_log.results.text)) {
        line.RemoveAt(2);
        withoutRows << wxJoin(line, '\t', '\0') << '\n';
    }
    EXPECT_EQ(withoutRows, "File\tResult\tNotes\n" + WxPath("in/a.csv") + "\tfailed\t\n" + WxPath("in/b.csv") +
                               "\tskipped\t\n" + WxPath("in/c.csv") + "\tconverted\twritten as c(1).json\n" +
                               WxPath("in/d.csv") + "\tconverted\t\n");
    EXPECT_EQ(Output("c(1).json"),
              std::string(bom) + "[\n   {\n      \"v\": 2\n   },\n   {\n      \"v\": 3\n   }\n]");
}

TEST_F(OverwriteTest, CancelWhileThePromptIsUpWritesNothingMore)
{
    wxTEST_DIALOG(Execute(), ExpectPrompt(OutPath("a.json"), answerYes, [this] { m_cancelled = true; }));
    EXPECT_EQ(Output("a.json"), "old a");
    EXPECT_FALSE(fs::exists(Path("out/c.json")));
    EXPECT_EQ(m_log.entries, (std::vector<std::string>{"(flush)", Summary(0, 3)}));
}

// The toolkit's progress dialog, watched: once the first file is part way
// through, a real click on its Cancel button; the file then waits, as a slow
// one would, until the dialog has seen the press. Notes where the gauge
// stood at the click.
class CancelPartWay : public BatchProgress {
public:
    CancelPartWay(wxWindow* parent, const wxArrayString& files, int& gaugeAtClick)
        : m_dialog(CreateDialog(parent, files)), m_gaugeAtClick(gaugeAtClick)
    {
    }

    void Update(int index, std::uint64_t done, std::uint64_t size) override
    {
        m_dialog->Update(index, done, size);
        if (m_clicked || done == 0 || done >= size) return;
        m_clicked = true;
        wxGenericProgressDialog* shown = nullptr;
        for (wxWindow* window : wxTopLevelWindows)
            if (auto* dialog = dynamic_cast<wxGenericProgressDialog*>(window)) shown = dialog;
        ASSERT_NE(shown, nullptr);
        wxWindow* cancel = shown->FindWindow(wxID_CANCEL);
        ASSERT_NE(cancel, nullptr);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        const auto keepShowing = [&] {
            m_dialog->Update(index, done, size);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return std::chrono::steady_clock::now() < deadline;
        };
        // The dialog shows a new position at most every so often, so on a
        // fast machine the first report inside the file may not be shown yet.
        while ((shown->GetValue() == 0 || !cancel->IsShownOnScreen()) && keepShowing()) {
        }
        m_gaugeAtClick = shown->GetValue();
        wxUIActionSimulator simulator;
        simulator.MouseMove(cancel->GetScreenRect().GetPosition() + cancel->GetSize() / 2);
        simulator.MouseClick();
        while (!m_dialog->WasCancelled() && keepShowing()) {
        }
    }
    bool WasCancelled() const override { return m_dialog->WasCancelled(); }
    void Activate() override { m_dialog->Activate(); }

private:
    std::unique_ptr<BatchProgress> m_dialog;
    int& m_gaugeAtClick;
    bool m_clicked = false;
};

// Cancel while a big file is converted stops it there: its old output stays,
// no temporary file is left, it is not counted, and no later file starts.
TEST_F(MainFrameTest, CancelStopsTheFileInHandAndItsOldOutputStays)
{
    std::string big = "n,text\n";
    while (big.size() < (8u << 20)) big += "12345,a few words of text\n";
    ChooseInputs({{"big.csv", big}, {"small.csv", "v\n1\n"}});
    WriteFile("out/big.json", "old big");
    ChooseOutputFolder(WxPath("out"));
    ShowAndPaint(m_frame);
    int gaugeAtClick = -1;
    BatchProgress::Install([&](wxWindow* parent, const wxArrayString& files) {
        return std::make_unique<CancelPartWay>(parent, files, gaugeAtClick);
    });

    wxTEST_DIALOG(Execute(), ExpectPrompt(WxPath("out/big.json"), answerYes));

    EXPECT_GT(gaugeAtClick, 0) << "the gauge moves within a file";
    EXPECT_TRUE(Output("big.json") == "old big") << "the old output stays";
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(Path("out"))) left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"big.json"}) << "no temporary file, no later file";
    EXPECT_EQ(m_log.entries, (std::vector<std::string>{"(flush)", Summary(0, 2)}));
}

// Lets the overwrite prompt really run, so that its event loop goes idle as
// it does for the user, and closes it with a real Escape (No); answers every
// other modal dialog at once. Records them all, in the order they came.
class DialogRecorder : public wxModalDialogHook {
public:
    DialogRecorder()
    {
        m_escape.Bind(wxEVT_TIMER, [](wxTimerEvent&) { wxUIActionSimulator().Char(WXK_ESCAPE); });
    }

    std::vector<std::string> seen;

protected:
    int Enter(wxDialog* dialog) override
    {
        std::string what = dialog->GetTitle().utf8_string();
        if (auto* prompt = dynamic_cast<wxMessageDialog*>(dialog)) what += ": " + prompt->GetMessage().utf8_string();
        if (auto* box = dynamic_cast<LogMessageBox*>(dialog)) what += ": " + box->GetMessage().utf8_string();
        if (auto* box = dynamic_cast<ResultsBox*>(dialog)) what += ": " + box->GetMessage().utf8_string();
        if (m_promptUp) {
            seen.push_back("over the prompt: " + what);
            return wxID_CANCEL;
        }
        seen.push_back(what);
        if (what.find("File already exists") == std::string::npos) return wxID_CANCEL;
        m_promptUp = true;
        m_escape.Start(300); // pressed again until the prompt has the focus
        return wxID_NONE;
    }
    void Exit(wxDialog*) override
    {
        m_promptUp = false;
        m_escape.Stop();
    }

private:
    bool m_promptUp = false;
    wxTimer m_escape;
};

// A failed file, then an existing output: the prompt comes alone, the
// error after the run, the summary last.
TEST_F(MainFrameTest, NothingLoggedIsShownBeforeTheRunEnds)
{
    WriteFile("out/b.json", "old b");
    ChooseInputs({{"a.csv", ""}, {"b.csv", "v\n2\n"}});
    ChooseOutputFolder(WxPath("out"));
    ShowAndPaint(m_frame);
    MyLogGui boxes;
    wxLog::SetActiveTarget(&boxes);
    RealModalDialogs real;
    DialogRecorder dialogs;
    dialogs.Register();

    Click(m_frame->m_executeButton);
    WaitUntil([&] { return dialogs.seen.size() >= 3; });
    dialogs.Unregister();
    wxLog::SetActiveTarget(&m_log);

    ASSERT_EQ(dialogs.seen.size(), 3u) << ::testing::PrintToString(dialogs.seen);
    EXPECT_NE(dialogs.seen[0].find("File already exists:\n\n" + Path("out/b.json").string()), std::string::npos)
        << dialogs.seen[0];
    EXPECT_EQ(dialogs.seen[1], "Rowsmith Error") << "the store's message and the run's, in one dialog";
    EXPECT_EQ(dialogs.seen[2], "Rowsmith Information: Converted 0 out of 2 files.\n");
    EXPECT_EQ(Output("b.json"), "old b") << "Escape answers No";
}

// Run as the unprivileged user by ReadOnlyOutputIsSkippedWithoutAPrompt,
// in the folder it names: root could write the read-only file anyway.
TEST_F(MainFrameTest, ReadOnlyOutputAsUnprivilegedUser)
{
    const char* folder = std::getenv("ROWSMITH_READONLY_TEST_DIR");
    if (!folder) GTEST_SKIP() << "run by ReadOnlyOutputIsSkippedWithoutAPrompt";
    const wxString out = wxString::FromUTF8(folder);
    m_chooser.files.push_back(out + "/a.csv");
    m_chooser.files.push_back(out + "/b.csv");
    Click(m_frame->m_inputBrowseButton);
    ChooseOutputFolder(out);
    Execute(); // an unexpected prompt fails the test

    EXPECT_EQ(m_log.entries,
              (std::vector<std::string>{
                  "error: Error - File is in use, or you do not have write permission:\n" + std::string(folder) +
                      "/a.json\n",
                  "(flush)", Summary(1, 2)}));
    EXPECT_EQ(ReadBytes(fs::path(folder) / "a.json"), "old a");
    EXPECT_TRUE(fs::exists(fs::path(folder) / "b.json"));
}

TEST_F(MainFrameTest, ReadOnlyOutputIsSkippedWithoutAPrompt)
{
    if (std::getenv("ROWSMITH_READONLY_TEST_DIR")) GTEST_SKIP() << "this is the child run";
    WriteFile("a.csv", "v\n1\n");
    WriteFile("b.csv", "v\n2\n");
    WriteFile("a.json", "old a");
    fs::permissions(Path("a.json"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // The child needs the display and its key, which only root may read where xvfb-run put it.
    const char* display = std::getenv("DISPLAY");
    ASSERT_NE(display, nullptr);
    std::string authority;
    if (const char* file = std::getenv("XAUTHORITY")) {
        fs::copy_file(file, Path("Xauthority"));
        fs::permissions(Path("Xauthority"), fs::perms::owner_read | fs::perms::others_read | fs::perms::group_read);
        authority = "XAUTHORITY=" + ShellQuote(Path("Xauthority").string()) + " ";
    }
    const std::string self = CopyForUnprivilegedUser(fs::read_symlink("/proc/self/exe").string(), m_dir);
    const CommandResult child = RunAsUnprivilegedUser(
        "HOME=" + ShellQuote(m_dir.string()) + " DISPLAY=" + ShellQuote(display) + " " + authority +
        "ROWSMITH_READONLY_TEST_DIR=" + ShellQuote(m_dir.string()) + " " + ShellQuote(self) +
        " --gtest_filter=MainFrameTest.ReadOnlyOutputAsUnprivilegedUser");
    EXPECT_EQ(child.status, 0) << child.output;
    EXPECT_NE(child.output.find("[  PASSED  ] 1 test"), std::string::npos) << child.output;
}

// Real input through the toolkit's simulator: the button state follows the
// choices, Escape closes the window unless it is disabled.
TEST_F(MainFrameTest, ExecuteEnablesWithFilesAndFolderAndEscapeCloses)
{
    ShowAndPaint(m_frame);
    ASSERT_TRUE(WaitUntil([this] { return !m_frame->m_executeButton->IsEnabled(); }));

    wxUIActionSimulator simulator;
    WriteFile("in/a.csv", "v\n1\n");
    m_chooser.files.push_back(WxPath("in/a.csv"));
    simulator.MouseMove(m_frame->m_inputBrowseButton->GetScreenRect().GetPosition() + wxPoint(10, 10));
    simulator.MouseClick();
    EXPECT_TRUE(WaitUntil([this] { return m_frame->m_executeButton->IsEnabled(); }))
        << "files and, from them, the output folder are set";

    m_chooser.filesResult = wxID_CANCEL;
    simulator.MouseClick();
    EXPECT_TRUE(WaitUntil([this] { return !m_frame->m_executeButton->IsEnabled(); })) << "no files any more";

    m_frame->m_headerCheck->SetFocus();
    m_frame->Disable();
    simulator.Char(WXK_ESCAPE);
    PumpEvents();
    EXPECT_FALSE(wxTheApp->IsScheduledForDestruction(m_frame)) << "a disabled window stays open";

    m_frame->Enable();
    m_frame->m_headerCheck->SetFocus();
    PumpEvents();
    simulator.Char(WXK_ESCAPE);
    EXPECT_TRUE(WaitUntil([this] { return !m_frame || wxTheApp->IsScheduledForDestruction(m_frame); }))
        << "Escape closes the window";
}

// Escape in an open menu closes the menu and leaves the window open, with
// the menu opened by F10 or by a click; with the menu closed, Escape closes
// the window again.
TEST_F(MainFrameTest, EscapeClosesAnOpenMenuNotTheWindow)
{
    ShowAndPaint(m_frame);
    int openMenus = 0;
    m_frame->Bind(wxEVT_MENU_OPEN, [&](wxMenuEvent& event) {
        ++openMenus;
        event.Skip();
    });
    m_frame->Bind(wxEVT_MENU_CLOSE, [&](wxMenuEvent& event) {
        --openMenus;
        event.Skip();
    });
    wxUIActionSimulator simulator;
    const wxRect bar = m_frame->GetMenuBar()->GetScreenRect();
    const std::vector<std::pair<std::string, std::function<void()>>> openers = {
        {"F10", [&] { simulator.Char(WXK_F10); }},
        {"a click on Help",
         [&] {
             simulator.MouseMove(bar.GetPosition() + wxPoint(15, bar.height / 2));
             simulator.MouseClick();
         }},
    };
    for (const auto& [how, open] : openers) {
        SCOPED_TRACE(how);
        m_frame->m_headerCheck->SetFocus();
        PumpEvents();
        open();
        ASSERT_TRUE(WaitUntil([&] { return openMenus == 1; })) << "the Help menu did not open";
        simulator.Char(WXK_ESCAPE);
        EXPECT_TRUE(WaitUntil([&] { return openMenus == 0; })) << "Escape closes the menu";
        PumpEvents();
        ASSERT_TRUE(m_frame && !wxTheApp->IsScheduledForDestruction(m_frame)) << "the window stays open";
    }

    m_frame->m_headerCheck->SetFocus();
    PumpEvents();
    simulator.Char(WXK_ESCAPE);
    EXPECT_TRUE(WaitUntil([this] { return !m_frame || wxTheApp->IsScheduledForDestruction(m_frame); }))
        << "with no menu open, Escape closes the window";
}

// Every control answers its Alt+letter, pressed for real; once an option
// has changed after the run, Enter runs the batch again from a field that
// takes no Enter itself; Alt+Q quits.
TEST_F(MainFrameTest, KeyboardReachesEveryControl)
{
    WriteFile("in/a.csv", "v\n1\n");
    m_chooser.files.push_back(WxPath("in/a.csv"));
    m_chooser.folder = WxPath("out");
    ShowAndPaint(m_frame);
    MainFrame& f = *m_frame;
    const wxString in = WxPath("in");
    const wxString out = WxPath("out");
    struct Press {
        char letter;
        std::function<bool()> done;
    };
    const std::vector<Press> presses = {
        {'b', [&] { return f.m_inputFiles.size() == 1 && f.m_outputFolder == in; }},
        {'o', [&] { return f.m_outputFolder == out; }},
        {'u', [&] { return f.m_outputFolder == in; }},
        {'k', [&] { return f.m_keepDateCheck->GetValue(); }},
        {'f', [&] { return !f.m_headerCheck->GetValue(); }},
        {'n', [&] { return f.m_namedArrayRadio->GetValue() && f.m_arrayNameText->IsEnabled(); }},
        {'s', [&] { return f.m_simpleArrayRadio->GetValue() && !f.m_arrayNameText->IsEnabled(); }},
        {'c', [&] { return f.m_compactCheck->GetValue(); }},
        {'e', [&] { return fs::exists(Path("in/a.json")); }},
    };
    wxUIActionSimulator simulator;
    for (const Press& press : presses) {
        SCOPED_TRACE(std::string("Alt+") + press.letter);
        simulator.Char(press.letter, wxMOD_ALT);
        EXPECT_TRUE(WaitUntil(press.done));
    }
    EXPECT_EQ(ReadBytes(Path("in/a.json")), std::string(bom) + R"([["v"],[1]])") << "the options reached the run";

    fs::remove(Path("in/a.json"));
    simulator.Char('c', wxMOD_ALT);
    EXPECT_TRUE(WaitUntil([&] { return !f.m_compactCheck->GetValue(); }));
    f.m_outputFolderText->SetFocus();
    PumpEvents();
    simulator.Char(WXK_RETURN);
    EXPECT_TRUE(WaitUntil([&] { return fs::exists(Path("in/a.json")); })) << "Enter presses EXECUTE";
    EXPECT_EQ(ReadBytes(Path("in/a.json")), std::string(bom) + "[\n   [\n      \"v\"\n   ],\n   [\n      1\n   ]\n]");

    simulator.Char('q', wxMOD_ALT);
    EXPECT_TRUE(WaitUntil([this] { return !m_frame || wxTheApp->IsScheduledForDestruction(m_frame); }));
}

// Answers the dialogs of a run as a user at the keyboard, with real keys:
// the overwrite prompt with Escape (No), a message box of ours with one
// Enter once it is on screen. Records the title of every dialog, in the
// order they came.
class KeyboardUser : public wxModalDialogHook {
public:
    KeyboardUser()
    {
        m_timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Press(); });
    }

    std::vector<std::string> seen;
    int closed = 0;

protected:
    int Enter(wxDialog* dialog) override
    {
        seen.push_back(dialog->GetTitle().utf8_string());
        m_dialog = dialog;
        m_isPrompt = dynamic_cast<wxMessageDialog*>(dialog) != nullptr;
        m_key = m_isPrompt ? WXK_ESCAPE : WXK_RETURN;
        m_pressed = false;
        m_timer.Start(300);
        return wxID_NONE;
    }
    void Exit(wxDialog*) override
    {
        m_timer.Stop();
        m_dialog = nullptr;
        ++closed;
    }

private:
    // The native prompt does not tell when it is on screen: its key is
    // pressed again until it closes. A box of ours gets exactly one press.
    void Press()
    {
        if (!m_isPrompt && (m_pressed || !m_dialog->IsShownOnScreen())) return;
        m_pressed = true;
        wxUIActionSimulator().Char(m_key);
    }

    wxTimer m_timer;
    wxDialog* m_dialog = nullptr;
    bool m_isPrompt = false;
    int m_key = WXK_NONE;
    bool m_pressed = false;
};

// Runs with the toolkit's progress dialog, which disables the main window
// as it does for the user, and counts the runs.
class RealProgressTest : public MainFrameTest {
protected:
    void SetUp() override
    {
        MainFrameTest::SetUp();
        BatchProgress::Install([this](wxWindow* parent, const wxArrayString& files) {
            ++m_runs;
            return BatchProgress::CreateDialog(parent, files);
        });
        ShowAndPaint(m_frame);
    }

    void RealClick(wxWindow* control)
    {
        m_simulator.MouseMove(control->GetScreenRect().GetPosition() + control->GetSize() / 2);
        m_simulator.MouseClick();
        PumpEvents();
    }

    wxUIActionSimulator m_simulator;
    int m_runs = 0;
};

// The user keeps the old 1.json (No), closes the summary with Enter and
// presses Enter twice more, as if more boxes were to come: that starts no
// second run, whose prompt would take the last Enter as Yes and replace
// 1.json. The window still has a focused control, so Escape then closes it.
TEST_F(RealProgressTest, EnterAfterARunStartsNoSecondRunAndTheKeptOutputStays)
{
    WriteFile("in/1.csv", "v\n1\n");
    WriteFile("out/1.json", "old");
    m_chooser.files.push_back(WxPath("in/1.csv"));
    m_chooser.folder = WxPath("out");
    RealClick(m_frame->m_outputBrowseButton);
    RealClick(m_frame->m_inputBrowseButton);
    MyLogGui boxes;
    wxLog::SetActiveTarget(&boxes);
    RealModalDialogs real;
    KeyboardUser user;
    user.Register();

    // The pointer stays over the main window: without a window manager the
    // keys go to the window under it.
    RealClick(m_frame->m_executeButton);
    ASSERT_TRUE(WaitUntil([&] { return user.closed == 2; })) << ::testing::PrintToString(user.seen);
    m_simulator.Char(WXK_RETURN);
    m_simulator.Char(WXK_RETURN);
    PumpEvents();
    m_simulator.Char(WXK_ESCAPE);
    EXPECT_TRUE(WaitUntil([this] { return !m_frame || wxTheApp->IsScheduledForDestruction(m_frame); }))
        << "Escape after a run closes the window";
    user.Unregister();
    wxLog::SetActiveTarget(&m_log);

    EXPECT_EQ(user.seen, (std::vector<std::string>{"Warning", "Rowsmith Information"}));
    EXPECT_EQ(m_runs, 1);
    EXPECT_EQ(Output("1.json"), "old");
}

// Presses `keys` in each dialog that comes, once it is on screen, with the
// pointer over it: without a window manager the keys go to the window under it.
class KeysInDialog : public wxModalDialogHook {
public:
    explicit KeysInDialog(std::vector<int> keys) : m_keys(std::move(keys))
    {
        m_timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Press(); });
    }

    int closed = 0;

protected:
    int Enter(wxDialog* dialog) override
    {
        m_dialog = dialog;
        m_pressed = false;
        m_timer.Start(100);
        return wxID_NONE;
    }
    void Exit(wxDialog*) override
    {
        m_timer.Stop();
        m_dialog = nullptr;
        ++closed;
    }

private:
    void Press()
    {
        if (m_pressed || !m_dialog || !m_dialog->IsShownOnScreen()) return;
        m_pressed = true;
        wxUIActionSimulator simulator;
        simulator.MouseMove(m_dialog->GetScreenRect().GetPosition() + m_dialog->GetSize() / 2);
        for (const int key : m_keys) simulator.Char(key);
    }

    std::vector<int> m_keys;
    wxTimer m_timer;
    wxDialog* m_dialog = nullptr;
    bool m_pressed = false;
};

// The Options dialog opens on its first choice, where an arrow key changes
// it; Enter there is OK, not the choice's list; Escape is Cancel.
TEST_F(RealProgressTest, TheOptionsDialogAnswersTheKeyboard)
{
    RealModalDialogs real;
    struct Keys {
        std::vector<int> keys;
        wxString summary;
    };
    for (const Keys& keys : {Keys{{WXK_DOWN, WXK_RETURN}, "Options: semicolon separator"},
                             Keys{{WXK_DOWN, WXK_ESCAPE}, "Options: semicolon separator"}}) {
        KeysInDialog user(keys.keys);
        user.Register();
        RealClick(m_frame->m_optionsButton);
        EXPECT_TRUE(WaitUntil([&] { return user.closed == 1; }));
        user.Unregister();
        EXPECT_EQ(m_frame->m_optionsSummaryText->GetLabel(), keys.summary);
    }
}

// Once files, or the folder, are chosen, Enter runs the batch: it does not
// open the chooser again from the Browse button that was pressed.
TEST_F(RealProgressTest, EnterAfterAChoiceRunsTheBatch)
{
    WriteFile("in/a.csv", "v\n1\n");
    m_chooser.files.push_back(WxPath("in/a.csv"));
    m_chooser.folder = WxPath("out");
    for (const auto& [browse, output] : {std::pair{m_frame->m_inputBrowseButton, "in/a.json"},
                                        std::pair{m_frame->m_outputBrowseButton, "out/a.json"}}) {
        SCOPED_TRACE(output);
        RealClick(browse);
        m_simulator.Char(WXK_RETURN);
        EXPECT_TRUE(WaitUntil([&] { return fs::exists(Path(output)); }));
    }
    EXPECT_EQ(m_runs, 2);
}

// Files added by a drop or on the command line likewise: Enter runs them.
TEST_F(RealProgressTest, EnterAfterFilesAreAddedRunsTheBatch)
{
    WriteFile("in/a.csv", "v\n1\n");
    m_frame->m_inputBrowseButton->SetFocus();
    wxArrayString added;
    added.Add(WxPath("in/a.csv"));
    m_frame->AddInputs(added);
    m_simulator.Char(WXK_RETURN);
    EXPECT_TRUE(WaitUntil([&] { return fs::exists(Path("in/a.json")); }));
    EXPECT_EQ(m_runs, 1);
}

// The toolkit's progress dialog; at the first report of file `file` it
// presses `key` once, for real, and keeps showing until the dialog has seen
// a press on Cancel.
class PressDuringFile : public BatchProgress {
public:
    PressDuringFile(wxWindow* parent, const wxArrayString& files, int file, int key)
        : m_dialog(CreateDialog(parent, files)), m_file(file), m_key(key)
    {
    }

    void Update(int index, std::uint64_t done, std::uint64_t size) override
    {
        m_dialog->Update(index, done, size);
        if (m_pressed || index != m_file) return;
        m_pressed = true;
        wxUIActionSimulator().Char(m_key);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!m_dialog->WasCancelled() && std::chrono::steady_clock::now() < deadline) {
            m_dialog->Update(index, done, size);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    bool WasCancelled() const override { return m_dialog->WasCancelled(); }
    void Activate() override { m_dialog->Activate(); }

private:
    std::unique_ptr<BatchProgress> m_dialog;
    const int m_file;
    const int m_key;
    bool m_pressed = false;
};

// After the prompt is answered, the progress dialog has the keyboard again:
// Escape, Enter and Space each reach its Cancel, and the next file is not
// written.
TEST_F(OverwriteTest, CancelTakesKeysAfterThePrompt)
{
    ShowAndPaint(m_frame);
    wxUIActionSimulator simulator;
    // Where a window manager puts the focus when the prompt closes: on the
    // prompt's parent, the main window.
    simulator.MouseMove(m_frame->m_inputBrowseButton->GetScreenRect().GetPosition() + wxPoint(10, 10));
    for (const auto& [name, key] : {std::pair{"Escape", WXK_ESCAPE}, {"Enter", WXK_RETURN}, {"Space", WXK_SPACE}}) {
        SCOPED_TRACE(name);
        BatchProgress::Install([key](wxWindow* parent, const wxArrayString& files) {
            return std::make_unique<PressDuringFile>(parent, files, 1, key);
        });
        RealModalDialogs real;
        KeyboardUser user;
        user.Register();
        Execute();
        user.Unregister();

        EXPECT_EQ(user.seen, std::vector<std::string>{"Warning"});
        EXPECT_EQ(Output("a.json"), "old a");
        EXPECT_EQ(Output("b.json"), "old b") << "no prompt for b.json: the run was cancelled before";
        EXPECT_FALSE(fs::exists(Path("out/c.json")));
        EXPECT_EQ(m_log.entries, (std::vector<std::string>{"(flush)", Summary(0, 3)}));
    }
}

// Each choice of the Options dialog reaches the run, the summary line and
// the file's notes; Cancel changes nothing.
TEST_F(MainFrameTest, TheOptionsDialogReachesTheOutputAndTheSummaryLine)
{
    struct Case {
        const char* name;
        std::function<void(OptionsDialog&)> choose;
        std::string csv;
        std::string json;
        wxString summary;
        wxString notes;
    };
    const std::string semicolons = "name;id\n\"Smith; J\";007\n;42\n";
    const std::vector<Case> cases = {
        {"defaults", [](OptionsDialog&) {}, "name,id\n\"Smith; J\",007\n,42\n",
         std::string(bom) + R"([{"id":7,"name":"Smith; J"},{"id":42,"name":""}])", "", ""},
        {"semicolon", [](OptionsDialog& d) { Select(d.m_separatorChoice, "Semicolon ( ; )"); }, semicolons,
         std::string(bom) + R"([{"id":7,"name":"Smith; J"},{"id":42,"name":""}])", "Options: semicolon separator", ""},
        {"detected tab, file order, exact, null",
         [](OptionsDialog& d) {
             Select(d.m_separatorChoice, "Detect from the file");
             Select(d.m_orderChoice, "As in the file");
             d.m_typingChoice->SetSelection(1);
             Select(d.m_emptyChoice, "null");
         },
         "name\tid\n\"Smith; J\"\t007\n\t42\n", std::string(bom) + R"([{"name":"Smith; J","id":"007"},{"name":null,"id":42}])",
         "Options: separator detected, members in file order, exact numbers, empty fields null",
         "separator detected: \"tab\""},
        {"JSON Lines of text",
         [](OptionsDialog& d) {
             Select(d.m_separatorChoice, "Semicolon ( ; )");
             d.m_layoutChoice->SetSelection(1);
             Select(d.m_typingChoice, "All text (no numbers)");
         },
         semicolons, "{\"id\":\"007\",\"name\":\"Smith; J\"}\n{\"id\":\"42\",\"name\":\"\"}\n",
         "Options: semicolon separator, JSON Lines, all text", ""},
        {"forced encoding, no mark",
         [](OptionsDialog& d) {
             Select(d.m_encodingChoice, "iso-8859-1");
             d.m_markCheck->SetValue(false);
         },
         "name\ncaf\xC3\xA9\n", "[{\"name\":\"caf\xC3\x83\xC2\xA9\"}]", "Options: read as iso-8859-1, no byte-order mark",
         ""},
    };
    ChooseOutputFolder(WxPath("out"));
    m_frame->m_compactCheck->SetValue(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChooseInputs({{"a.csv", c.csv}});
        wxTEST_DIALOG(Click(m_frame->m_optionsButton), ChooseOptions(FromDefaults(c.choose)));
        EXPECT_EQ(m_frame->m_optionsSummaryText->GetLabel(), c.summary);
        fs::remove(Path("out/a.json"));
        Execute();
        EXPECT_EQ(Output("a.json"), c.json);
        const std::vector<wxArrayString> cells = ResultCells(m_log.results.text);
        ASSERT_EQ(cells.size(), 2u);
        EXPECT_EQ(cells[1].Last(), c.notes);
    }

    wxTEST_DIALOG(Click(m_frame->m_optionsButton),
                  ChooseOptions([](OptionsDialog& d) { Select(d.m_separatorChoice, "Tab"); }, wxID_CANCEL));
    EXPECT_EQ(m_frame->m_optionsSummaryText->GetLabel(), cases.back().summary);
    wxTEST_DIALOG(Click(m_frame->m_optionsButton), ChooseOptions([](OptionsDialog& d) {
                      EXPECT_EQ(d.m_separatorChoice->GetStringSelection(), "Comma ( , )") << "the dialog shows the options";
                      EXPECT_EQ(d.m_encodingChoice->GetStringSelection(), "iso-8859-1");
                      EXPECT_FALSE(d.m_markCheck->GetValue());
                  }, wxID_CANCEL));
}

// The preview shows the list's file that holds the cursor, as the console
// program writes it with the same options, or why it cannot be converted;
// it writes and logs nothing.
TEST_F(MainFrameTest, PreviewShowsWhatTheConsoleProgramWrites)
{
    m_frame->m_previewButton->UpdateWindowUI();
    EXPECT_FALSE(m_frame->m_previewButton->IsEnabled()) << "no files";
    ChooseInputs({{"a.csv", "x\n1\n"}, {"b.csv", "name;id\r\n\"Smith; J\";007\r\n;42\r\n"}, {"empty.csv", ""}});
    m_frame->m_previewButton->UpdateWindowUI();
    EXPECT_TRUE(m_frame->m_previewButton->IsEnabled());
    wxTEST_DIALOG(Click(m_frame->m_optionsButton), ChooseOptions([](OptionsDialog& d) {
                      Select(d.m_separatorChoice, "Semicolon ( ; )");
                      d.m_typingChoice->SetSelection(1);
                      Select(d.m_emptyChoice, "null");
                  }));
    m_frame->m_compactCheck->SetValue(true);
    m_log.entries.clear();

    wxTextCtrl* list = m_frame->m_inputFilesText;
    list->SetInsertionPoint(list->XYToPosition(2, 1));
    wxString caption;
    wxString text;
    wxTEST_DIALOG(Click(m_frame->m_previewButton), ExpectPreview(caption, text));
    EXPECT_TRUE(caption.EndsWith("\n" + WxPath("in/b.csv"))) << caption;
    const CommandResult console = RunCommand(ShellQuote(ROWSMITHCMD) + " -cp --separator ';' --typing exact --empty null " +
                                             ShellQuote(Path("in/b.csv").string()) + " " +
                                             ShellQuote(Path("out/b.json").string()));
    ASSERT_EQ(console.status, 0) << console.output;
    EXPECT_EQ(std::string(bom) + text.utf8_string(), Output("b.json"));
    EXPECT_EQ(text.utf8_string(), R"([{"id":"007","name":"Smith; J"},{"id":42,"name":null}])")
        << "the main window's options and the dialog's";

    list->SetInsertionPoint(list->GetLastPosition());
    wxTEST_DIALOG(Click(m_frame->m_previewButton), ExpectPreview(caption, text));
    EXPECT_EQ(caption, "This file cannot be converted:\n" + WxPath("in/empty.csv"));
    const std::string empty = Path("in/empty.csv").string();
    EXPECT_EQ(text.utf8_string(), "Error Reading CSV File:\n" + empty + "\n\nFailed to load CSV file:\n" + empty);

    EXPECT_EQ(std::count(m_log.entries.begin(), m_log.entries.end(), "(flush)"), static_cast<std::ptrdiff_t>(m_log.entries.size()))
        << "nothing logged";
    EXPECT_EQ(std::distance(fs::directory_iterator(Path("in")), fs::directory_iterator()), 3) << "nothing written";
}

// The preview decodes its rows as the conversion decodes the whole file: a
// byte that is not UTF-8 past the rows shown makes the file Windows-1252 for
// both, and fails a file marked as UTF-8 for both.
TEST_F(MainFrameTest, PreviewDecodesAsTheConversionDoes)
{
    std::string rows = "name,n\n";
    for (int n = 1; n <= 60; ++n) rows += "caf\xC3\xA9," + std::to_string(n) + "\n";
    rows += "caf\xE9,61\n";
    ChooseInputs({{"a.csv", rows}, {"b.csv", bom + rows}});
    ChooseOutputFolder(WxPath("out"));
    Execute();
    std::string errors;
    for (const std::string& entry : m_log.entries)
        if (entry.rfind("error: ", 0) == 0) errors += (errors.empty() ? "" : "\n\n") + entry.substr(7);

    wxString caption;
    wxString text;
    wxTEST_DIALOG(Click(m_frame->m_previewButton), ExpectPreview(caption, text));
    const std::string shown = text.utf8_string();
    EXPECT_NE(shown.find("\"caf\xC3\x83\xC2\xA9\""), std::string::npos) << "read as Windows-1252";
    // The rows shown, but for the end of the array, begin the file written.
    const std::string start = bom + shown.substr(0, shown.size() - 2);
    EXPECT_EQ(Output("a.json").substr(0, start.size()), start);

    wxTextCtrl* list = m_frame->m_inputFilesText;
    list->SetInsertionPoint(list->XYToPosition(0, 1));
    wxTEST_DIALOG(Click(m_frame->m_previewButton), ExpectPreview(caption, text));
    EXPECT_EQ(caption, "This file cannot be converted:\n" + WxPath("in/b.csv"));
    EXPECT_EQ(text.utf8_string(), errors) << "the messages of the conversion";
    EXPECT_EQ(errors.rfind("Invalid UTF-8 text at byte " + std::to_string(3 + rows.size() - 5), 0), 0u) << errors;
}

TEST_F(MainFrameTest, AboutCommandIsInTheHelpMenu)
{
    for (int id : {ID_INPUT_BROWSE, ID_OUTPUT_BROWSE, ID_USE_INPUT_FOLDER, ID_SIMPLE_ARRAY, ID_NAMED_ARRAY,
                   ID_INPUT_BOX, ID_OPEN_OUTPUT, ID_OPTIONS, ID_PREVIEW, ID_LAST})
        EXPECT_GT(ID_ABOUT, id);
    EXPECT_EQ(ID_ABOUT % 16, 0);
    EXPECT_EQ(ID_NAMED_ARRAY, ID_SIMPLE_ARRAY + 1);

    wxMenuBar* bar = m_frame->GetMenuBar();
    ASSERT_NE(bar, nullptr);
    wxMenuItem* about = bar->FindItem(ID_ABOUT);
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->GetItemLabel(), "&About Rowsmith...");
    EXPECT_EQ(m_frame->GetTitle(), "Rowsmith");

    wxCommandEvent command(wxEVT_MENU, ID_ABOUT);
    wxTEST_DIALOG(m_frame->HandleWindowEvent(command), wxExpectDismissableModal<AboutDialog>(wxID_OK));
}

// Files and folders come in as the toolkit hands them over: a list of paths
// given to the drop target's handler.
class FilesInTest : public MainFrameTest {
protected:
    static void Drop(wxWindow* window, const std::vector<wxString>& paths)
    {
        auto* target = dynamic_cast<wxFileDropTarget*>(window->GetDropTarget());
        ASSERT_NE(target, nullptr);
        wxArrayString list;
        for (const wxString& path : paths) list.Add(path);
        EXPECT_TRUE(target->OnDropFiles(10, 10, list));
    }

    // The caption once every folder has been read.
    bool Settled() const { return !m_frame->FindWindow(ID_INPUT_BOX)->GetLabel().Contains("adding"); }

    std::string Caption() const { return m_frame->FindWindow(ID_INPUT_BOX)->GetLabel().utf8_string(); }

    wxString Listed() const
    {
        wxString list;
        for (const wxString& path : m_frame->m_inputFiles) list << path << '\n';
        return list;
    }
};

TEST_F(FilesInTest, DroppedFilesAndFoldersJoinTheListSortedAndOnce)
{
    ChooseInputs({{"b.csv", "v\n2\n"}});
    for (const char* name : {"in/dir/c.csv", "in/dir/D.CSV", "in/dir/sub/e.csv"}) WriteInFolder(name, "v\n3\n");
    for (const char* name : {"in/dir/notes.txt", "in/dir/.hidden.csv"}) WriteInFolder(name, "v\n4\n");
    WriteInFolder("in/a.csv", "v\n1\n");
    WriteInFolder("in/picture.png", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR");

    Drop(m_frame->m_inputFilesText, {WxPath("in/picture.png"), WxPath("in/dir"), WxPath("in/b.csv"), WxPath("in/a.csv")});
    ASSERT_TRUE(WaitUntil([this] { return Settled(); }));
    // A second drop, on the window, of what the list holds already.
    Drop(m_frame->m_panel, {WxPath("in/a.csv"), WxPath("in/dir")});
    ASSERT_TRUE(WaitUntil([this] { return Settled(); }));

    const wxString expected = WxPath("in/a.csv") + "\n" + WxPath("in/b.csv") + "\n" + WxPath("in/dir/D.CSV") + "\n" +
                              WxPath("in/dir/c.csv") + "\n" + WxPath("in/picture.png") + "\n";
    EXPECT_EQ(Listed(), expected) << "subfolders, hidden files and other extensions are left out of a folder";
    EXPECT_EQ(m_frame->m_inputFilesText->GetValue(), expected);
    EXPECT_EQ(Caption(), "Input Files: (5 selected)");

    // The picture goes into the batch as any input does: what comes of it
    // is the conversion's to say.
    ChooseOutputFolder(WxPath("out"));
    Execute();
    ASSERT_FALSE(m_log.entries.empty());
    EXPECT_NE(m_log.entries.back().find(" out of 5 files."), std::string::npos) << m_log.entries.back();
    EXPECT_TRUE(fs::exists(Path("out/D.json")));
}

// Dropped on a window with no output folder, files set it as a choice in
// the chooser does; files named on the command line are relative to the
// working folder.
TEST_F(FilesInTest, CommandLineFilesAreAddedFromTheWorkingFolder)
{
    WriteInFolder("in/b.csv", "v\n2\n");
    WriteInFolder("in/a.csv", "v\n1\n");
    const fs::path before = fs::current_path();
    fs::current_path(Path("in"));
    wxArrayString arguments;
    for (const char* name : {"b.csv", "./a.csv", "missing.csv"}) arguments.Add(name);
    m_frame->AddInputs(arguments);
    fs::current_path(before);

    EXPECT_EQ(Listed(), WxPath("in/a.csv") + "\n" + WxPath("in/b.csv") + "\n" + WxPath("in/missing.csv") + "\n");
    EXPECT_EQ(Caption(), "Input Files: (3 selected)");
    EXPECT_EQ(m_frame->m_outputFolder, WxPath("in"));
    EXPECT_EQ(m_frame->m_outputFolderText->GetValue(), WxPath("in"));
    m_chooser.filesResult = wxID_CANCEL;
    Click(m_frame->m_inputBrowseButton);
    EXPECT_TRUE(m_frame->m_inputFiles.empty()) << "Browse still starts a new choice";
}

// A file named on the command line that is not there is told at once, and
// in the run, in the console program's words; its result says why.
TEST_F(FilesInTest, AMissingFileIsToldWhenListedAndInItsResult)
{
    WriteInFolder("in/a.csv", "v\n1\n");
    wxArrayString arguments;
    for (const char* name : {"in/a.csv", "in/missing.csv"}) arguments.Add(WxPath(name));
    m_log.entries.clear();
    m_frame->AddInputs(arguments);
    const std::string told = "error: ***Input file not found.\n" + Path("in/missing.csv").string() + "\n";
    EXPECT_EQ(m_log.entries, std::vector<std::string>{told});
    EXPECT_EQ(Listed(), WxPath("in/a.csv") + "\n" + WxPath("in/missing.csv") + "\n");

    ChooseOutputFolder(WxPath("out"));
    Execute();
    EXPECT_EQ(m_log.entries, (std::vector<std::string>{told, "(flush)", Summary(1, 2)}));
    EXPECT_EQ(m_log.results.text, "File\tResult\tRows\tNotes\n" + WxPath("in/a.csv") + "\tconverted\t1\t\n" +
                                      WxPath("in/missing.csv") + "\tfailed\t\tinput file not found\n");
}

TEST_F(FilesInTest, AFolderOfThousandsOfFilesIsReadInStepsWithTheCountInTheCaption)
{
    const int total = 3000;
    fs::create_directories(Path("in/many"));
    for (int i = 0; i < total; ++i) std::ofstream(Path("in/many/" + std::to_string(100000 + i) + ".csv")) << "v\n1\n";
    ChooseOutputFolder(WxPath("out"));

    Drop(m_frame->m_inputFilesText, {WxPath("in/many")});
    EXPECT_TRUE(m_frame->m_inputFiles.empty()) << "the drop returns before the folder is read";
    EXPECT_EQ(Caption(), "Input Files: (0 selected, adding more...)");
    std::vector<size_t> counts;
    ASSERT_TRUE(WaitUntil([&] {
        counts.push_back(m_frame->m_inputFiles.size());
        if (!Settled()) {
            m_frame->m_executeButton->UpdateWindowUI();
            EXPECT_FALSE(m_frame->m_executeButton->IsEnabled()) << "no run while the list is being filled";
        }
        return Settled();
    }, std::chrono::seconds(30)));
    EXPECT_GT(std::count_if(counts.begin(), counts.end(), [&](size_t n) { return n > 0 && n < total; }), 0)
        << "the window was between steps with part of the folder read";
    EXPECT_EQ(Caption(), "Input Files: (3000 selected)");
    EXPECT_EQ(m_frame->m_inputFiles.size(), size_t(total));
    EXPECT_TRUE(std::is_sorted(m_frame->m_inputFiles.begin(), m_frame->m_inputFiles.end()));
    EXPECT_EQ(m_frame->m_inputFilesText->GetNumberOfLines(), total + 1);
}

// Browse during the reading of a folder starts afresh: nothing of the
// folder comes in later.
TEST_F(FilesInTest, BrowseStopsAFolderBeingAdded)
{
    fs::create_directories(Path("in/many"));
    for (int i = 0; i < 1000; ++i) std::ofstream(Path("in/many/" + std::to_string(i) + ".csv")) << "v\n1\n";
    Drop(m_frame->m_panel, {WxPath("in/many")});
    ChooseInputs({{"a.csv", "v\n1\n"}});
    for (int i = 0; i < 20; ++i) PumpEvents();
    EXPECT_EQ(Listed(), WxPath("in/a.csv") + "\n");
    EXPECT_EQ(Caption(), "Input Files: (1 selected)");
}

TEST_F(FilesInTest, AFolderBringsItsSubfoldersOnlyWhenTheOptionsSaySo)
{
    WriteInFolder("in/top/1.csv", "v\n1\n");
    WriteInFolder("in/top/sub/2.csv", "v\n2\n");
    Drop(m_frame->m_panel, {WxPath("in/top")});
    ASSERT_TRUE(WaitUntil([this] { return Settled(); }));
    EXPECT_EQ(m_frame->m_inputFilesText->GetValue(), WxPath("in/top/1.csv") + "\n");

    wxTEST_DIALOG(Click(m_frame->m_optionsButton),
                  ChooseOptions([](OptionsDialog& d) { d.m_subfoldersCheck->SetValue(true); }));
    EXPECT_EQ(m_frame->m_optionsSummaryText->GetLabel(), "Options: with subfolders");
    Drop(m_frame->m_panel, {WxPath("in/top")});
    ASSERT_TRUE(WaitUntil([this] { return Settled(); }));
    EXPECT_EQ(m_frame->m_inputFilesText->GetValue(), WxPath("in/top/1.csv") + "\n" + WxPath("in/top/sub/2.csv") + "\n");
}

class FolderWalkTest : public TempFolderTest {};

TEST_F(FolderWalkTest, SubfoldersAreReadOnlyWhenAskedAndLinksAreNotFollowed)
{
    const fs::path root = Path("");
    for (const char* folder : {"top/a", "top/a/b", "top/.hidden"}) fs::create_directories(root / folder);
    for (const char* file : {"top/1.csv", "top/a/2.csv", "top/a/b/3.Csv", "top/a/b/4.txt", "top/.hidden/5.csv"})
        std::ofstream(root / file) << "v\n";
    fs::create_directory_symlink(root / "top", root / "top/a/loop");

    for (bool recursive : {false, true}) {
        SCOPED_TRACE(recursive ? "recursive" : "top level only");
        FolderWalk walk(recursive);
        walk.Add(wxString::FromUTF8((root / "top").string()));
        wxArrayString found;
        int steps = 0;
        while (walk.Step(1, found)) ASSERT_LT(++steps, 100);
        found.Sort();
        std::vector<std::string> names;
        for (const wxString& path : found) names.push_back(fs::relative(path.utf8_string(), root).string());
        if (recursive)
            EXPECT_EQ(names, (std::vector<std::string>{"top/1.csv", "top/a/2.csv", "top/a/b/3.Csv"}));
        else
            EXPECT_EQ(names, std::vector<std::string>{"top/1.csv"});
    }
}

// Inputs of one name from two folders: the second is kept beside the first
// under a numbered name, with no prompt of its own, whatever the answer to
// an earlier prompt.
TEST_F(FilesInTest, SameNamedInputsFromTwoFoldersBothConvert)
{
    WriteInFolder("in/a/x.csv", "v\n1\n");
    WriteInFolder("in/b/x.csv", "v\n2\n");
    ChooseOutputFolder(WxPath("out"));
    Drop(m_frame->m_panel, {WxPath("in/b/x.csv"), WxPath("in/a/x.csv")});
    const auto json = [](int v) { return std::string(bom) + "[\n   {\n      \"v\": " + std::to_string(v) + "\n   }\n]"; };

    Execute();
    EXPECT_EQ(Output("x.json"), json(1));
    EXPECT_EQ(Output("x(1).json"), json(2));
    EXPECT_EQ(m_log.entries, (std::vector<std::string>{"(flush)", Summary(2, 2)}));

    // Now x.json exists: Yes to all replaces it with the first input; the
    // second still takes the next free number.
    wxTEST_DIALOG(Execute(), ExpectPrompt(WxPath("out/x.json"), answerYesToAll));
    EXPECT_EQ(Output("x.json"), json(1));
    EXPECT_EQ(Output("x(1).json"), json(2));
    EXPECT_EQ(Output("x(2).json"), json(2));
    EXPECT_EQ(m_log.entries, (std::vector<std::string>{"(flush)", Summary(2, 2)}));
}

TEST_F(FilesInTest, OpenFolderHandsTheOutputFolderToTheDesktop)
{
    // A stand-in for the desktop's opener notes what it was asked to open.
    WriteInFolder("bin/xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > \"$(dirname \"$0\")/opened.tmp\"\n"
                              "mv \"$(dirname \"$0\")/opened.tmp\" \"$(dirname \"$0\")/opened\"\n");
    fs::permissions(Path("bin/xdg-open"), fs::perms::owner_all);
    const std::string path = std::getenv("PATH");
    setenv("PATH", (Path("bin").string() + ":" + path).c_str(), 1);
    ShowAndPaint(m_frame);

    m_frame->m_openOutputButton->UpdateWindowUI();
    EXPECT_FALSE(m_frame->m_openOutputButton->IsEnabled()) << "no output folder yet";
    fs::create_directories(Path("out/my folder"));
    ChooseOutputFolder(WxPath("out/my folder"));
    m_frame->m_openOutputButton->UpdateWindowUI();
    EXPECT_TRUE(m_frame->m_openOutputButton->IsEnabled());

    wxUIActionSimulator().Char('d', wxMOD_ALT);
    EXPECT_TRUE(WaitUntil([this] { return fs::exists(Path("bin/opened")); }));
    setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(ReadBytes(Path("bin/opened")), Path("out/my folder").string());

    fs::remove_all(Path("out/my folder"));
    m_frame->m_openOutputButton->UpdateWindowUI();
    EXPECT_FALSE(m_frame->m_openOutputButton->IsEnabled()) << "the folder is gone";
}

// Two windows, one after the other, with a settings file of the test's own.
class SettingsTest : public MainFrameTest {
protected:
    void SetUp() override
    {
        MainFrameTest::SetUp();
        fs::create_directories(Path("documents"));
    }

    // What was logged, without the flushes.
    std::vector<std::string> Logged() const
    {
        std::vector<std::string> logged;
        for (const std::string& entry : m_log.entries)
            if (entry != "(flush)") logged.push_back(entry);
        return logged;
    }

    wxString SettingsFile() const { return WxPath("settings/Rowsmith.conf"); }

    // Closes the window as the user does.
    void CloseWindow()
    {
        if (!m_frame) return;
        m_frame->Close();
        PumpEvents();
    }

    // Closes the window and opens the next one on the same settings.
    void Restart()
    {
        CloseWindow();
        OpenWindow();
    }

    void OpenWindow()
    {
        m_frame = new MainFrame;
        m_frame->m_inputFolder = WxPath("documents");
        m_frame->RememberSettings(SettingsStore::OpenFile(SettingsFile()));
        m_frame->Show();
    }
};

TEST_F(SettingsTest, FoldersAndOptionsComeBackInTheNextWindow)
{
    // Odd characters: a folder name must come back exactly as it was.
    const std::string folder = "in/$HOME %d \\ [x] caf\xC3\xA9";
    fs::create_directories(Path(folder));
    fs::create_directories(Path("out/sub"));
    Restart();
    WriteInFolder(folder + "/b.csv", "v\n1\n");
    m_chooser.files.assign(1, WxPath(folder + "/b.csv"));
    Click(m_frame->m_inputBrowseButton);
    ChooseOutputFolder(WxPath("out/sub"));
    m_frame->m_headerCheck->SetValue(false);
    m_frame->m_compactCheck->SetValue(true);
    m_frame->m_keepDateCheck->SetValue(true);
    m_frame->m_namedArrayRadio->SetValue(true);
    Click(m_frame->m_namedArrayRadio, wxEVT_RADIOBUTTON);
    m_frame->m_arrayNameText->SetValue("rows");

    Restart();
    MainFrame& f = *m_frame;
    EXPECT_EQ(f.m_inputFolder, WxPath(folder));
    EXPECT_EQ(f.m_outputFolder, WxPath("out/sub"));
    EXPECT_EQ(f.m_outputFolderText->GetValue(), WxPath("out/sub"));
    EXPECT_FALSE(f.m_headerCheck->GetValue());
    EXPECT_TRUE(f.m_compactCheck->GetValue());
    EXPECT_TRUE(f.m_keepDateCheck->GetValue());
    EXPECT_TRUE(f.m_namedArrayRadio->GetValue());
    EXPECT_FALSE(f.m_simpleArrayRadio->GetValue());
    EXPECT_TRUE(f.m_arrayNameText->IsEnabled());
    EXPECT_EQ(f.m_arrayNameText->GetValue(), "rows");
    EXPECT_TRUE(f.m_inputFiles.empty()) << "the files are not kept, only where they were";

    // The options restored are the ones a run uses.
    ChooseInputs({{"a.csv", "name,n\nx,1\n"}});
    Execute();
    EXPECT_EQ(Output("sub/a.json"), std::string(bom) + R"({"rows":[["name","n"],["x",1]]})");

    // Folders deleted since fall back to their nearest existing parent, as in the choosers.
    fs::remove_all(Path(folder));
    fs::remove_all(Path("out/sub"));
    Restart();
    EXPECT_EQ(m_frame->m_inputFolder, WxPath("in"));
    EXPECT_EQ(m_frame->m_outputFolder, WxPath("out"));
}

// "Use current Input folder" is kept as such: the next window takes its
// output folder from the first files chosen, as a window without one does.
TEST_F(SettingsTest, UseCurrentInputFolderIsKeptAsAChoice)
{
    Restart();
    ChooseInputs({{"a.csv", "v\n1\n"}});
    ChooseOutputFolder(WxPath("out"));
    Click(m_frame->m_useInputFolderButton);
    Restart();
    EXPECT_EQ(m_frame->m_outputFolder, "");
    WriteInFolder("other/b.csv", "v\n1\n");
    m_chooser.files.assign(1, WxPath("other/b.csv"));
    Click(m_frame->m_inputBrowseButton);
    EXPECT_EQ(m_frame->m_outputFolder, WxPath("other"));

    // A folder chosen in the output chooser ends it.
    ChooseOutputFolder(WxPath("out"));
    Restart();
    EXPECT_EQ(m_frame->m_outputFolder, WxPath("out"));
}

TEST_F(SettingsTest, AnUnreadableFileStartsWithTheDefaultsAndSaysSoOnce)
{
    struct Case {
        const char* what;
        std::string content;
    };
    const std::vector<Case> cases = {
        {"lines that are no settings", "[Options]\nCompactJSON=1\ngarbage here\n[Folders\n\x01\x02\xff\xfe\n"},
        {"binary bytes", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\x00\x01=", 19)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CloseWindow();
        WriteInFolder("settings/Rowsmith.conf", c.content);
        m_log.entries.clear();
        OpenWindow();
        ASSERT_EQ(Logged().size(), 1u) << ::testing::PrintToString(m_log.entries);
        EXPECT_EQ(Logged().front(), "message: The saved settings could not be read; the program starts with its "
                                         "default settings:\n" + Path("settings/Rowsmith.conf").string());
        EXPECT_FALSE(m_frame->m_compactCheck->GetValue()) << "nothing of the file is used";
        EXPECT_TRUE(m_frame->m_headerCheck->GetValue());
        EXPECT_EQ(m_frame->m_inputFolder, WxPath("documents"));

        // Closing writes a clean file, which the next window reads without a word.
        m_frame->m_compactCheck->SetValue(true);
        m_log.entries.clear();
        Restart();
        Restart();
        EXPECT_EQ(Logged(), std::vector<std::string>{});
        EXPECT_TRUE(m_frame->m_compactCheck->GetValue());
    }
}

TEST_F(SettingsTest, TheOptionsDialogsChoicesComeBackInTheNextWindow)
{
    Restart();
    wxTEST_DIALOG(Click(m_frame->m_optionsButton), ChooseOptions([](OptionsDialog& d) {
                      Select(d.m_separatorChoice, "Tab");
                      Select(d.m_encodingChoice, "utf-16le");
                      d.m_layoutChoice->SetSelection(1);
                      Select(d.m_orderChoice, "As in the file");
                      Select(d.m_typingChoice, "All text (no numbers)");
                      Select(d.m_emptyChoice, "null");
                      d.m_markCheck->SetValue(false);
                      d.m_subfoldersCheck->SetValue(true);
                  }));
    const wxString summary = m_frame->m_optionsSummaryText->GetLabel();
    Restart();
    EXPECT_EQ(m_frame->m_optionsSummaryText->GetLabel(), summary);
    EXPECT_EQ(summary, "Options: tab separator, read as utf-16le, JSON Lines, members in file order, all text, "
                       "empty fields null, no byte-order mark, with subfolders");
    wxTEST_DIALOG(Click(m_frame->m_optionsButton), ChooseOptions([](OptionsDialog& d) {
                      EXPECT_EQ(d.m_separatorChoice->GetStringSelection(), "Tab");
                      EXPECT_EQ(d.m_encodingChoice->GetStringSelection(), "utf-16le");
                      EXPECT_TRUE(d.m_subfoldersCheck->GetValue());
                  }, wxID_CANCEL));

    // The options restored are the ones a run uses.
    WriteInFolder("in/a.csv", std::string("\xFF\xFE" "a\0\t\0b\0\n\0" "\t\0" "1\0\n\0", 16));
    m_chooser.files.assign(1, WxPath("in/a.csv"));
    Click(m_frame->m_inputBrowseButton);
    ChooseOutputFolder(WxPath("out"));
    Execute();
    EXPECT_EQ(Output("a.json"), "{\"a\":null,\"b\":\"1\"}\n");
}

TEST_F(SettingsTest, ValuesOfTheWrongTypeKeepTheirDefaults)
{
    CloseWindow();
    WriteInFolder("settings/Rowsmith.conf", "[Options]\nCompactJSON=yes\nKeepDateTime=2\nFirstLineIsHeader=0\n"
                                        "SimpleArray=\nArrayName=list\nSeparator=colon\nEncoding=klingon\n"
                                        "Typing=exact\nByteOrderMark=maybe\n[Folders]\nIncludeSubfolders=-1\n");
    m_log.entries.clear();
    OpenWindow();
    EXPECT_EQ(Logged(), std::vector<std::string>{});
    EXPECT_FALSE(m_frame->m_compactCheck->GetValue());
    EXPECT_FALSE(m_frame->m_keepDateCheck->GetValue());
    EXPECT_FALSE(m_frame->m_headerCheck->GetValue()) << "a good value beside bad ones is taken";
    EXPECT_TRUE(m_frame->m_simpleArrayRadio->GetValue());
    EXPECT_EQ(m_frame->m_arrayNameText->GetValue(), "list");
    EXPECT_EQ(m_frame->m_optionsSummaryText->GetLabel(), "Options: exact numbers")
        << "an unknown separator or encoding is the default; a known typing is taken";
}

} // namespace
