#include "logdialog.h"

#include "logmessagebox.h"
#include "resources.h"

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/clipbrd.h>
#include <wx/collpane.h>
#include <wx/datetime.h>
#include <wx/display.h>
#include <wx/imaglist.h>
#include <wx/listctrl.h>
#include <wx/log.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/textfile.h>

#include <algorithm>

namespace {

enum Column { timeColumn, messageColumn };

// The list's severity icons, in the order IconIndex counts them.
const char* const severityIcons[] = {wxART_ERROR, wxART_WARNING, wxART_INFORMATION};

int IconIndex(int severity)
{
    return severity == wxLOG_Error ? 0 : severity == wxLOG_Warning ? 1 : 2;
}

// More messages than this make the list scroll rather than grow.
const int mostRowsShown = 12;

} // namespace

LogDialog::LogDialog(wxWindow* parent, const wxArrayString& messages, const wxArrayInt& severities,
                     const wxArrayLong& times, const wxString& title, int style)
    : m_messages(messages),
      m_severities(severities),
      m_times(times),
      m_list(nullptr)
{
    // Made in two steps: choosing the parent is a call on the dialog, so the dialog must exist first.
    // Not resizable: it fits itself to the messages, and window managers
    // draw a resizable window's grip as a line under its bottom edge.
    Create(GetParentForModalDialog(parent, 0), wxID_ANY, title);
    SetIcons(ProgramIcons());
    CreateControls(style);
    FitTitle(*this);
    CentreOnParent();
}

void LogDialog::CreateControls(int style)
{
    wxBoxSizer* latest = CreateMessageHead(this, style, m_messages.Last());
    auto* ok = new wxButton(this, wxID_OK);
    ok->SetDefault();
    ok->SetFocus();
    latest->Add(ok, wxSizerFlags().Centre().Border(wxLEFT, 15));

    auto* details = new wxCollapsiblePane(this, wxID_ANY, _("&Details"));
    CreateDetails(details->GetPane());
    // The toolkit grows the dialog to the right and down: it stays centred.
    details->Bind(wxEVT_COLLAPSIBLEPANE_CHANGED, [this](wxCollapsiblePaneEvent&) { CentreOnParent(); });

    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(latest, wxSizerFlags().Expand().Border(wxALL, 15));
    top->Add(details, wxSizerFlags(1).Expand().Border(wxLEFT | wxRIGHT | wxBOTTOM, 10));
    SetSizerAndFit(top);
}

void LogDialog::CreateDetails(wxWindow* pane)
{
    m_list = new wxListCtrl(pane, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                            wxBORDER_SIMPLE | wxLC_REPORT | wxLC_NO_HEADER | wxLC_SINGLE_SEL);
    FillList();

    auto* copy = new wxButton(pane, wxID_COPY);
    copy->Bind(wxEVT_BUTTON, &LogDialog::OnCopy, this);

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_list, wxSizerFlags(1).Expand().Border(wxTOP, 5));
    sizer->Add(copy, wxSizerFlags().Right().Border(wxTOP, 10));
    pane->SetSizer(sizer);
    sizer->SetSizeHints(pane);
}

void LogDialog::FillList()
{
    auto* icons = new wxImageList(16, 16);
    for (const char* icon : severityIcons) icons->Add(wxArtProvider::GetBitmap(icon, wxART_MESSAGE_BOX, wxSize(16, 16)));
    m_list->AssignImageList(icons, wxIMAGE_LIST_SMALL);

    m_list->InsertColumn(timeColumn, "Time");
    m_list->InsertColumn(messageColumn, "Message");
    for (size_t n = 0; n < m_messages.size(); ++n) {
        const long row = m_list->InsertItem(static_cast<long>(n), TimeText(n), IconIndex(m_severities[n]));
        wxString line = m_messages[n];
        line.Replace("\n", " ");
        m_list->SetItem(row, messageColumn, line);
    }
    m_list->SetColumnWidth(timeColumn, wxLIST_AUTOSIZE);
    m_list->SetColumnWidth(messageColumn, wxLIST_AUTOSIZE);

    // Both columns in view, as far as the screen allows; beyond that the
    // list scrolls sideways, and the times, coming first, stay in view.
    const int columns = m_list->GetColumnWidth(timeColumn) + m_list->GetColumnWidth(messageColumn);
    const int width = columns + wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, this) + 8;
    const int screenWidth = wxDisplay(this).GetClientArea().width;
    const int rows = std::min(static_cast<int>(m_messages.size()), mostRowsShown) + 1;
    m_list->SetMinSize(wxSize(std::min(width, screenWidth * 4 / 5), rows * (GetCharHeight() + 8)));
}

wxString LogDialog::TimeText(size_t index) const
{
    const wxString& format = wxLog::GetTimestamp();
    return wxDateTime(static_cast<time_t>(m_times[index])).Format(format.empty() ? wxString("%X") : format);
}

wxString LogDialog::AllMessages() const
{
    wxString text;
    for (size_t n = 0; n < m_messages.size(); ++n) text << TimeText(n) << ": " << m_messages[n] << wxTextFile::GetEOL();
    return text;
}

void LogDialog::OnCopy(wxCommandEvent& WXUNUSED(event))
{
    if (!wxTheClipboard->Open()) {
        wxLogError(_("Failed to copy dialog contents to the clipboard."));
        return;
    }
    wxTheClipboard->SetData(new wxTextDataObject(AllMessages()));
    wxTheClipboard->Close();
}
