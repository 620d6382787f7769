#include "resultsbox.h"

#include "logmessagebox.h"
#include "resources.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/control.h>
#include <wx/dcclient.h>
#include <wx/display.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/listctrl.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/utils.h>

#include <algorithm>
#include <vector>

namespace {

enum Column { fileColumn, resultColumn, rowsColumn, notesColumn };

// More files than this make the list scroll rather than grow.
const int mostRowsShown = 12;

// The narrowest the File column gets for a long path, in characters.
const int leastFileChars = 24;

// A column's room beside its text: the toolkit's margins on either side of
// a cell and of a heading, and a little air.
int ColumnMargin(const wxWindow* list)
{
    return list->FromDIP(24);
}

// Wide enough for its heading, in the heading's bold or plain font, and for
// its widest cell.
int ColumnWidth(wxListCtrl* list, const wxString& heading, const std::vector<wxString>& cells)
{
    wxClientDC dc(list);
    dc.SetFont(list->GetFont().Bold());
    int width = dc.GetTextExtent(heading).x;
    dc.SetFont(list->GetFont());
    for (const wxString& cell : cells) width = std::max(width, dc.GetTextExtent(cell).x);
    return width + ColumnMargin(list);
}

// `path` as the File column shows it within `width`: the whole of the
// file's name after as much of its folder as there is room for, cut in its
// middle.
wxString ShortPath(wxListCtrl* list, const wxString& path, int width)
{
    wxClientDC dc(list);
    dc.SetFont(list->GetFont());
    const int room = width - ColumnMargin(list);
    if (dc.GetTextExtent(path).x <= room) return path;
    const wxFileName file(path);
    const wxString name = file.GetFullName();
    const wxString folder = file.GetPath(wxPATH_GET_VOLUME | wxPATH_GET_SEPARATOR);
    return wxControl::Ellipsize(folder, dc, wxELLIPSIZE_MIDDLE, std::max(room - dc.GetTextExtent(name).x, 0)) + name;
}

// The window where the list's rows are drawn, which takes the mouse over
// them: the list itself where it is a native control, else its largest
// child (the other one is its heading).
wxWindow* RowsWindow(wxListCtrl* list)
{
    wxWindow* rows = list;
    for (wxWindow* child : list->GetChildren())
        if (rows == list || child->GetSize().y > rows->GetSize().y) rows = child;
    return rows;
}

} // namespace

ResultsBox::ResultsBox(wxWindow* parent, const wxString& message, const wxString& title, int style,
                       const AttachedResults& results)
    : m_message(message),
      m_results(results),
      m_list(nullptr)
{
    // Made in two steps: choosing the parent is a call on the dialog, so the dialog must exist first.
    Create(GetParentForModalDialog(parent, 0), wxID_ANY, title);
    SetIcons(ProgramIcons());
    CreateControls(style);
    FitTitle(*this);
    CentreOnParent();
}

void ResultsBox::CreateControls(int style)
{
    wxWindow* message = nullptr;
    wxBoxSizer* summary = CreateMessageHead(this, style, m_message, &message);
    // Tab goes from OK to the list: the summary, a line the list's text
    // repeats, is there for the mouse.
    message->DisableFocusFromKeyboard();

    m_list = new wxListCtrl(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                            wxBORDER_SIMPLE | wxLC_REPORT | wxLC_SINGLE_SEL);
    FillList();

    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(summary, wxSizerFlags().Expand().Border(wxALL, 15));
    top->Add(m_list, wxSizerFlags(1).Expand().Border(wxLEFT | wxRIGHT, 10));
    top->Add(CreateButtons(), wxSizerFlags().Expand().Border(wxALL, 10));
    SetSizerAndFit(top);
}

wxSizer* ResultsBox::CreateButtons()
{
    auto* open = new wxButton(this, wxID_ANY, _("Open output fol&der"));
    open->Enable(wxDirExists(m_results.outputFolder));
    open->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OpenInFileManager(this, m_results.outputFolder); });
    auto* copy = new wxButton(this, wxID_COPY);
    copy->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { CopyToClipboard(m_results.text); });
    auto* ok = new wxButton(this, wxID_OK);
    // Enter closes the box, as it closes the run's other boxes.
    ok->SetDefault();
    ok->SetFocus();

    auto* sizer = new wxBoxSizer(wxHORIZONTAL);
    sizer->Add(open);
    sizer->AddStretchSpacer();
    sizer->Add(copy, wxSizerFlags().Border(wxRIGHT, 5));
    sizer->Add(ok);
    return sizer;
}

void ResultsBox::FillList()
{
    const std::vector<wxArrayString> cells = ResultCells(m_results.text);
    const wxArrayString& header = cells.front();
    m_list->InsertColumn(fileColumn, header[fileColumn]);
    m_list->InsertColumn(resultColumn, header[resultColumn]);
    m_list->InsertColumn(rowsColumn, header[rowsColumn], wxLIST_FORMAT_RIGHT);
    m_list->InsertColumn(notesColumn, header[notesColumn]);
    std::vector<std::vector<wxString>> columns(header.size());
    for (size_t n = 1; n < cells.size(); ++n)
        for (size_t column = 0; column < columns.size(); ++column) columns[column].push_back(cells[n][column]);
    m_paths = columns[fileColumn];

    // Every column in view, as far as the screen allows: the File column
    // gives way first, its paths shortened to the room left (each path is
    // whole in its tooltip and in Copy); beyond that the list scrolls sideways.
    const int extra = wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, this) + 8;
    const int most = wxDisplay(this).GetClientArea().width * 4 / 5 - extra;
    int others = 0;
    for (int column : {resultColumn, rowsColumn, notesColumn}) {
        m_list->SetColumnWidth(column, ColumnWidth(m_list, header[column], columns[column]));
        others += m_list->GetColumnWidth(column);
    }
    const int fileWidth = std::min(ColumnWidth(m_list, header[fileColumn], m_paths),
                                   std::max(most - others, leastFileChars * GetCharWidth()));
    m_list->SetColumnWidth(fileColumn, fileWidth);
    for (size_t n = 0; n < m_paths.size(); ++n) {
        const long row = m_list->InsertItem(static_cast<long>(n), ShortPath(m_list, m_paths[n], fileWidth));
        for (int column : {resultColumn, rowsColumn, notesColumn}) m_list->SetItem(row, column, columns[column][n]);
    }
    ShowPathTips();

    const int rows = std::min(static_cast<int>(m_paths.size()), mostRowsShown) + 2;
    m_list->SetMinSize(wxSize(std::min(fileWidth + others, most) + extra, rows * (GetCharHeight() + 8)));
}

void ResultsBox::ShowPathTips()
{
    wxWindow* rows = RowsWindow(m_list);
    rows->Bind(wxEVT_MOTION, [this, rows](wxMouseEvent& event) {
        event.Skip();
        int flags = 0;
        const long row = m_list->HitTest(event.GetPosition(), flags);
        const wxString tip = row >= 0 && static_cast<size_t>(row) < m_paths.size() ? m_paths[row] : wxString();
        if (rows->GetToolTipText() != tip) rows->SetToolTip(tip);
    });
}

void OpenInFileManager(wxWindow* parent, const wxString& folder)
{
    if (wxLaunchDefaultApplication(folder)) return;
    ShowLogMessageBox(parent, wxString::Format("The output folder could not be opened in the file manager:\n%s", folder),
                      wxString::Format(_("%s Error"), wxTheApp->GetAppDisplayName()), wxICON_ERROR);
}
