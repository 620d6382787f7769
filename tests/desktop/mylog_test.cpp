// The program's log target: how a flushed log reaches the user.
#include "guitest.h"

#include "logdialog.h"
#include "logmessagebox.h"
#include "mylog.h"
#include "resultsbox.h"

#include <wx/app.h>
#include <wx/clipbrd.h>
#include <wx/collpane.h>
#include <wx/dcclient.h>
#include <wx/display.h>
#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <cstdlib>
#include <ctime>

namespace {

// A single-message box: checks its title, message and buttons, then presses `answer`.
class ExpectLogBox : public wxExpectModalBase<LogMessageBox, ExpectLogBox> {
public:
    ExpectLogBox(wxString title, wxString message, bool offersCopy, int answer)
        : m_title(std::move(title)), m_message(std::move(message)), m_offersCopy(offersCopy), m_answer(answer)
    {
    }

protected:
    int OnInvoked(LogMessageBox* box) const override
    {
        EXPECT_EQ(box->GetTitle(), m_title);
        EXPECT_EQ(box->GetMessage(), m_message);
        EXPECT_EQ(box->OffersCopy(), m_offersCopy);
        EXPECT_EQ(box->FindWindow(wxID_COPY) != nullptr, m_offersCopy);
        EXPECT_EQ(box->GetDefaultItem(), box->FindWindow(wxID_OK)) << "OK is the default button";
        return m_answer;
    }

private:
    wxString m_title, m_message;
    bool m_offersCopy;
    int m_answer;
};

// Several messages: one dialog listing them all.
class ExpectLogDialog : public wxExpectModalBase<LogDialog, ExpectLogDialog> {
protected:
    int OnInvoked(LogDialog* dialog) const override
    {
        EXPECT_EQ(dialog->GetTitle(), "Rowsmith Error");
        EXPECT_EQ(dialog->GetList()->GetItemCount(), 2);
        return wxID_OK;
    }
};

// Results of a run: one converted file and one that failed.
BatchResults TwoResults()
{
    BatchResults results("/tmp");
    FileResult converted{"/data/a.csv", "/tmp/a.json", FileOutcome::Converted, {}};
    converted.report.result = ConversionResult::Converted;
    converted.report.outputPath = "/tmp/a(1).json";
    converted.report.rows = 12;
    results.Add(converted);
    results.Add({"/data/b.csv", "/tmp/b.json", FileOutcome::Failed, {}});
    return results;
}

void LogSummary(const BatchResults& results)
{
    wxLogger summary(wxLOG_Message, __FILE__, __LINE__, __WXFUNCTION__, wxLOG_COMPONENT);
    results.AttachTo(summary).Log("Converted %i out of %i files.\n", 1, 2);
}

// The summary of a run: its message over a list of the results.
class ExpectResultsBox : public wxExpectModalBase<ResultsBox, ExpectResultsBox> {
protected:
    int OnInvoked(ResultsBox* box) const override
    {
        EXPECT_EQ(box->GetTitle(), "Rowsmith Information");
        EXPECT_EQ(box->GetMessage(), "Converted 1 out of 2 files.\n");
        EXPECT_EQ(box->GetDefaultItem(), box->FindWindow(wxID_OK)) << "OK is the default button";
        wxListCtrl* list = box->GetList();
        EXPECT_EQ(list->GetColumnCount(), 4);
        EXPECT_EQ(list->GetItemCount(), 2);
        const std::vector<wxArrayString> cells = ResultCells(TwoResults().Text());
        for (int row = 0; row < list->GetItemCount(); ++row)
            for (int column = 0; column < list->GetColumnCount(); ++column)
                EXPECT_EQ(list->GetItemText(row, column), cells[row + 1][column]) << row << ", " << column;
        return wxID_OK;
    }
};

class MyLogGuiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        wxTheApp->SetAppDisplayName("Rowsmith");
        m_previous = wxLog::SetActiveTarget(&m_log);
        SetClipboard("before");
    }
    void TearDown() override { wxLog::SetActiveTarget(m_previous); }

    static void SetClipboard(const wxString& text)
    {
        ASSERT_TRUE(wxTheClipboard->Open());
        wxTheClipboard->SetData(new wxTextDataObject(text));
        wxTheClipboard->Close();
    }
    static wxString Clipboard()
    {
        wxTextDataObject data;
        if (!wxTheClipboard->Open()) return "(clipboard not open)";
        wxTheClipboard->GetData(data);
        wxTheClipboard->Close();
        return data.GetText();
    }

    MyLogGui m_log;
    wxLog* m_previous = nullptr;
};

TEST_F(MyLogGuiTest, ErrorBoxCopiesExactlyTheMessageOnlyWhenAsked)
{
    const wxString message = "Error - File not found:\n/data/missing file.csv";
    wxLogError("%s", message);
    wxTEST_DIALOG(wxLog::FlushActive(), ExpectLogBox("Rowsmith Error", message, true, wxID_OK));
    EXPECT_EQ(Clipboard(), "before") << "OK copies nothing";

    wxLogError("%s", message);
    wxTEST_DIALOG(wxLog::FlushActive(), ExpectLogBox("Rowsmith Error", message, true, wxID_COPY));
    EXPECT_EQ(Clipboard(), message);
}

TEST_F(MyLogGuiTest, OtherMessagesShowOkOnlyAndSeveralShareOneDialog)
{
    wxLogMessage("Converted %i out of %i files.\n", 2, 3);
    wxTEST_DIALOG(wxLog::FlushActive(),
                  ExpectLogBox("Rowsmith Information", "Converted 2 out of 3 files.\n", false, wxID_OK));

    wxLogError("first");
    wxLogError("second");
    wxTEST_DIALOG(wxLog::FlushActive(), ExpectLogDialog());
    EXPECT_EQ(Clipboard(), "before");
}

// The summary of a run comes with the results attached; the next message,
// without them, in the plain box again.
TEST_F(MyLogGuiTest, TheSummaryOfARunListsItsResults)
{
    LogSummary(TwoResults());
    wxTEST_DIALOG(wxLog::FlushActive(), ExpectResultsBox());

    wxLogMessage("Converted %i out of %i files.\n", 2, 2);
    wxTEST_DIALOG(wxLog::FlushActive(),
                  ExpectLogBox("Rowsmith Information", "Converted 2 out of 2 files.\n", false, wxID_OK));
}

// With the keyboard alone: Tab from OK reaches the list, Alt+C copies the
// results as text, Escape closes the box.
TEST_F(MyLogGuiTest, ResultsBoxByKeyboard)
{
    const BatchResults results = TwoResults();
    AttachedResults attached{results.Text(), "/tmp"};
    auto* box = new ResultsBox(nullptr, "Converted 1 out of 2 files.\n", "Rowsmith Information", wxICON_INFORMATION,
                               attached);
    ShowAndPaint(box);
    ASSERT_TRUE(WaitUntil([&] { return wxWindow::FindFocus() == box->FindWindow(wxID_OK); }));

    wxUIActionSimulator simulator;
    simulator.Char(WXK_TAB);
    EXPECT_TRUE(WaitUntil([&] { return wxWindow::FindFocus() == box->GetList(); }))
        << "focus on " << (wxWindow::FindFocus() ? wxWindow::FindFocus()->GetClassInfo()->GetClassName() : L"nothing");
    simulator.Char('c', wxMOD_ALT);
    EXPECT_TRUE(WaitUntil([&] { return Clipboard() == results.Text(); })) << Clipboard().utf8_string();
    EXPECT_TRUE(box->IsShown()) << "Copy leaves the box open";
    simulator.Char(WXK_ESCAPE);
    EXPECT_TRUE(WaitUntil([&] { return !box->IsShown(); }));
    box->Destroy();
}

// Lets the results box of a run really run, clicks its Open output folder
// with the mouse, then closes it; answers every other box at once and notes
// whether it came over the results box.
class ClickOpenFolder : public wxModalDialogHook {
public:
    ClickOpenFolder()
    {
        m_click.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
            wxWindow* open = nullptr;
            for (wxWindow* child : m_box->GetChildren())
                if (child->GetLabel() == "Open output fol&der") open = child;
            wxUIActionSimulator simulator;
            simulator.MouseMove(open->GetScreenRect().GetPosition() + open->GetSize() / 2);
            simulator.MouseClick();
            m_close.StartOnce(500);
        });
        m_close.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { m_box->EndModal(wxID_OK); });
    }

    std::vector<std::string> seen;

protected:
    int Enter(wxDialog* dialog) override
    {
        if (auto* box = dynamic_cast<ResultsBox*>(dialog)) {
            m_box = box;
            m_click.StartOnce(300);
            return wxID_NONE;
        }
        std::string what = dialog->GetTitle().utf8_string();
        if (auto* box = dynamic_cast<LogMessageBox*>(dialog)) what += ": " + box->GetMessage().utf8_string();
        seen.push_back((m_box && dialog->GetParent() == m_box ? "over the results: " : "") + what);
        return wxID_OK;
    }
    void Exit(wxDialog* dialog) override
    {
        if (dialog == m_box) m_box = nullptr;
    }

private:
    ResultsBox* m_box = nullptr;
    wxTimer m_click;
    wxTimer m_close;
};

// With no file manager to start, a click on Open output folder says so at
// once, over the results box, not once the box has closed.
TEST_F(MyLogGuiTest, AFolderThatCannotBeOpenedIsToldAtOnce)
{
    const std::string path = std::getenv("PATH");
    setenv("PATH", "/nonexistent", 1);
    RealModalDialogs real;
    ClickOpenFolder clicker;
    clicker.Register();
    LogSummary(TwoResults());
    wxLog::FlushActive();
    PumpEvents();
    clicker.Unregister();
    setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(clicker.seen, std::vector<std::string>{"over the results: Rowsmith Error: The output folder could not "
                                                     "be opened in the file manager:\n/tmp"});
}

// A long path: the box stays within the screen with every column in view,
// each heading whole; the File column shows the file's name after its
// folder shortened, the whole path being the row's tooltip and in Copy.
TEST_F(MyLogGuiTest, ALongPathLeavesEveryColumnInView)
{
    wxString folder = "/home/someone/";
    for (int n = 0; n < 4; ++n) folder += "quarterly-exports-for-the-northern-sales-region/";
    const wxString path = folder + "sales.csv";
    BatchResults results(folder);
    results.Add({path, folder + "sales.json", FileOutcome::Failed, {}});
    results.Add({"/data/b.csv", "/tmp/b.json", FileOutcome::Skipped, {}});
    auto* box = new ResultsBox(nullptr, "Converted 0 out of 2 files.\n", "Rowsmith Information", wxICON_INFORMATION,
                               AttachedResults{results.Text(), folder});
    ShowAndPaint(box);
    wxListCtrl* list = box->GetList();
    EXPECT_LE(box->GetSize().x, wxDisplay(box).GetClientArea().width);
    int columns = 0;
    wxClientDC dc(list);
    dc.SetFont(list->GetFont());
    for (int column = 0; column < list->GetColumnCount(); ++column) {
        wxListItem heading;
        heading.SetMask(wxLIST_MASK_TEXT);
        list->GetColumn(column, heading);
        EXPECT_GT(list->GetColumnWidth(column), dc.GetTextExtent(heading.GetText()).x + list->GetCharWidth())
            << heading.GetText();
        columns += list->GetColumnWidth(column);
    }
    EXPECT_LE(columns, list->GetClientSize().x) << "every column in view";
    const wxString shown = list->GetItemText(0, 0);
    EXPECT_TRUE(shown.StartsWith("/home/someone/") && shown.EndsWith("/sales.csv") && shown.length() < path.length())
        << shown;
    EXPECT_EQ(list->GetItemText(1, 0), "/data/b.csv") << "a short path whole";

    // The mouse over the first row, in the window where the rows are drawn.
    wxWindow* rows = list;
    for (wxWindow* child : list->GetChildren())
        if (rows == list || child->GetSize().y > rows->GetSize().y) rows = child;
    wxRect first;
    list->GetItemRect(0, first);
    wxUIActionSimulator().MouseMove(rows->GetScreenPosition() + wxPoint(20, first.height / 2));
    EXPECT_TRUE(WaitUntil([&] { return rows->GetToolTipText() == path; })) << rows->GetToolTipText();
    wxCommandEvent copy(wxEVT_BUTTON, wxID_COPY);
    box->FindWindow(wxID_COPY)->HandleWindowEvent(copy);
    EXPECT_EQ(Clipboard(), results.Text());
    box->Destroy();
}

// The message is text the user can select with the mouse and copy, as in
// the toolkit's native message box.
TEST_F(MyLogGuiTest, MessageCanBeSelectedAndCopied)
{
    const wxString message = "Error - File not found:\n/data/missing file.csv";
    auto* box = new LogMessageBox(nullptr, message, "Rowsmith Error", wxICON_ERROR);
    ShowAndPaint(box);
    wxWindow* text = nullptr;
    for (wxWindow* child : box->GetChildren())
        if (dynamic_cast<wxTextCtrl*>(child)) text = child;
    ASSERT_NE(text, nullptr);

    // A drag from before the first letter to past the last one, then Ctrl+C.
    const wxRect area = text->GetScreenRect();
    wxUIActionSimulator simulator;
    simulator.MouseDragDrop(area.x + 1, area.y + 2, area.GetRight(), area.GetBottom());
    PumpEvents();
    simulator.Char('c', wxMOD_CONTROL);
    EXPECT_TRUE(WaitUntil([&] { return Clipboard() == message; })) << Clipboard().utf8_string();
    box->Destroy();
}

// A path longer than the screen is wide shows whole in the error box,
// broken after its folder separators, the box within the screen; Copy
// gives it as it was.
TEST_F(MyLogGuiTest, ALongPathInAnErrorBoxIsWrappedAtItsSeparators)
{
    wxString path = "/data";
    while (path.length() < 400) path += "/a-folder-with-a-rather-long-name";
    path += "/quarterly-sales.csv";
    const wxString message = "Error - File not found:\n" + path;
    auto* box = new LogMessageBox(nullptr, message, "Rowsmith Error", wxICON_ERROR);
    ShowAndPaint(box);
    wxTextCtrl* text = nullptr;
    for (wxWindow* child : box->GetChildren())
        if (auto* field = dynamic_cast<wxTextCtrl*>(child)) text = field;
    ASSERT_NE(text, nullptr);
    EXPECT_LE(box->GetSize().x, wxGetClientDisplayRect().width);
    const wxString shown = text->GetValue();
    EXPECT_GT(shown.Freq('\n'), 2) << shown;
    wxString joined = shown;
    joined.Replace("/\n", "/");
    EXPECT_EQ(joined, message) << "broken only after a separator";
    EXPECT_TRUE(shown.EndsWith("/quarterly-sales.csv")) << "the file's name whole on its line";
    EXPECT_LE(text->GetSize().x, box->GetClientSize().x) << "no line under a scroll bar";
    box->Destroy();
}

// A long path in several messages: with the details open, every time and
// every message is in view; Copy gives each line with its time.
TEST_F(MyLogGuiTest, LogDialogShowsEveryTimeAndMessageWhole)
{
    const wxString path = "/home/someone/Documents/Rowsmith/exports/2026/quarterly-reports/region-north/sales.csv";
    wxArrayString messages;
    messages.Add("Error Reading CSV File: " + path);
    messages.Add("Failed to load CSV file:\n" + path);
    wxArrayInt severities;
    severities.Add(wxLOG_Error);
    severities.Add(wxLOG_Error);
    const time_t now = std::time(nullptr);
    wxArrayLong times;
    times.Add(now);
    times.Add(now + 1);
    auto* dialog = new LogDialog(nullptr, messages, severities, times, "Rowsmith Error", wxICON_ERROR);
    for (wxWindow* child : dialog->GetChildren())
        if (auto* details = dynamic_cast<wxCollapsiblePane*>(child)) details->Expand();
    ShowAndPaint(dialog);

    wxListCtrl* list = dialog->GetList();
    EXPECT_EQ(list->GetItemText(1, 1), "Failed to load CSV file: " + path);
    EXPECT_GE(list->GetClientSize().x, list->GetColumnWidth(0) + list->GetColumnWidth(1))
        << "both columns in view";
    const wxString format = wxLog::GetTimestamp().empty() ? wxString("%X") : wxLog::GetTimestamp();
    EXPECT_EQ(list->GetItemText(0, 0), wxDateTime(now).Format(format));
    const wxString lines = wxDateTime(now).Format(format) + ": " + messages[0] + "\n" +
                           wxDateTime(now + 1).Format(format) + ": " + messages[1] + "\n";

    wxCommandEvent copy(wxEVT_BUTTON, wxID_COPY);
    dialog->FindWindow(wxID_COPY)->HandleWindowEvent(copy);
    EXPECT_EQ(Clipboard(), lines);
    dialog->Destroy();
}

// Details, opened and closed by a real click, widen and narrow the dialog:
// it stays centred over its parent.
TEST_F(MyLogGuiTest, LogDialogStaysCentredWhenDetailsOpen)
{
    auto* parent = new wxFrame(nullptr, wxID_ANY, "parent", wxDefaultPosition, wxSize(700, 500));
    parent->Centre();
    ShowAndPaint(parent);
    wxArrayString messages;
    messages.Add("Error Reading CSV File: /home/someone/Documents/Rowsmith/exports/2026/quarterly/sales.csv");
    messages.Add("Failed to load CSV file");
    wxArrayInt severities;
    severities.Add(wxLOG_Error);
    severities.Add(wxLOG_Error);
    wxArrayLong times;
    times.Add(std::time(nullptr));
    times.Add(std::time(nullptr));
    auto* dialog = new LogDialog(parent, messages, severities, times, "Rowsmith Error", wxICON_ERROR);
    ShowAndPaint(dialog);
    wxCollapsiblePane* details = nullptr;
    for (wxWindow* child : dialog->GetChildren())
        if (auto* pane = dynamic_cast<wxCollapsiblePane*>(child)) details = pane;
    ASSERT_NE(details, nullptr);

    const auto centreX = [](wxWindow* window) { return window->GetScreenRect().GetLeft() + window->GetSize().x / 2; };
    wxUIActionSimulator simulator;
    for (bool open : {true, false}) {
        SCOPED_TRACE(open ? "opened" : "closed");
        const int width = dialog->GetSize().x;
        simulator.MouseMove(details->GetScreenPosition() + wxPoint(8, details->GetCharHeight() / 2 + 2));
        simulator.MouseClick();
        ASSERT_TRUE(WaitUntil([&] { return details->IsExpanded() == open && dialog->GetSize().x != width; }));
        EXPECT_TRUE(WaitUntil([&] { return std::abs(centreX(dialog) - centreX(parent)) <= 1; }))
            << centreX(dialog) << " against " << centreX(parent);
    }
    dialog->Destroy();
    parent->Destroy();
}

} // namespace
