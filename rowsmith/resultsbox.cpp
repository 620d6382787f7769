#include "resultsbox.h"

#include "logmessagebox.h"
#include "resources.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/display.h>
#include <wx/filefn.h>
#include <wx/listctrl.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/utils.h>

#include <algorithm>

namespace {

enum Column { fileColumn, resultColumn, rowsColumn, notesColumn };

// More files than this make the list scroll rather than grow.
const int mostRowsShown = 12;

// Wide enough for its header and for its widest cell.
void FitColumn(wxListCtrl* list, int column)
{
    list->SetColumnWidth(column, wxLIST_AUTOSIZE);
    const int cells = list->GetColumnWidth(column);
    list->SetColumnWidth(column, wxLIST_AUTOSIZE_USEHEADER);
    list->SetColumnWidth(column, std::max(cells, list->GetColumnWidth(column)));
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
    for (size_t n = 1; n < cells.size(); ++n) {
        const long row = m_list->InsertItem(static_cast<long>(n - 1), cells[n][fileColumn]);
        for (int column : {resultColumn, rowsColumn, notesColumn}) m_list->SetItem(row, column, cells[n][column]);
    }
    int columns = 0;
    for (int column : {fileColumn, resultColumn, rowsColumn, notesColumn}) {
        FitColumn(m_list, column);
        columns += m_list->GetColumnWidth(column);
    }

    // Every column in view, as far as the screen allows; beyond that the
    // list scrolls sideways, the file names coming first.
    const int width = columns + wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, this) + 8;
    const int screenWidth = wxDisplay(this).GetClientArea().width;
    const int rows = std::min(static_cast<int>(cells.size()) - 1, mostRowsShown) + 2;
    m_list->SetMinSize(wxSize(std::min(width, screenWidth * 4 / 5), rows * (GetCharHeight() + 8)));
}

void OpenInFileManager(wxWindow* parent, const wxString& folder)
{
    if (wxLaunchDefaultApplication(folder)) return;
    ShowLogMessageBox(parent, wxString::Format("The output folder could not be opened in the file manager:\n%s", folder),
                      wxString::Format(_("%s Error"), wxTheApp->GetAppDisplayName()), wxICON_ERROR);
}
