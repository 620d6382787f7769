#include "logmessagebox.h"

#include "resources.h"

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/clipbrd.h>
#include <wx/sizer.h>
#include <wx/dcclient.h>
#include <wx/statbmp.h>
#include <wx/textctrl.h>
#include <wx/display.h>
#include <wx/gdicmn.h>

#include <algorithm>

LogMessageBox::LogMessageBox(wxWindow* parent, const wxString& message, const wxString& title, int style)
    : m_message(message),
      m_offersCopy((style & wxICON_ERROR) != 0)
{
    // Made in two steps: choosing the parent is a call on the dialog, so the dialog must exist first.
    Create(GetParentForModalDialog(parent, 0), wxID_ANY, title);
    SetIcons(ProgramIcons());
    CreateControls(style);
    FitTitle(*this);
    CentreOnParent();
}

void LogMessageBox::CreateControls(int style)
{
    wxBoxSizer* content = CreateMessageHead(this, style, m_message);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->AddStretchSpacer();
    if (m_offersCopy) {
        auto* copy = new wxButton(this, wxID_COPY);
        copy->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(wxID_COPY); });
        buttons->Add(copy, wxSizerFlags().Border(wxRIGHT, 5));
    }
    auto* ok = new wxButton(this, wxID_OK);
    ok->SetDefault();
    ok->SetFocus();
    buttons->Add(ok);

    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(content, wxSizerFlags(1).Expand().Border(wxALL, 15));
    top->Add(buttons, wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT | wxBOTTOM, 10));
    SetSizerAndFit(top);
}

void ShowLogMessageBox(wxWindow* parent, const wxString& message, const wxString& title, int style)
{
    LogMessageBox box(parent, message, title, style);
    if (box.ShowModal() == wxID_COPY) CopyToClipboard(message);
}

namespace {

// How many of the first characters of `line` fit in `width`: at least one.
std::size_t FittingLength(const wxString& line, int width, const wxDC& dc)
{
    wxArrayInt ends;
    if (!dc.GetPartialTextExtents(line, ends)) return line.length();
    std::size_t fit = 0;
    while (fit < ends.size() && ends[fit] <= width) ++fit;
    return std::max<std::size_t>(fit, 1);
}

// `text` with each line wider than `width` broken after the last folder
// separator that fits (or where the width ends, where none does), so that a
// long path shows whole, its file name too, without a scroll bar.
wxString WrappedToWidth(const wxString& text, int width, const wxDC& dc)
{
    wxString wrapped;
    for (wxString rest : wxSplit(text, '\n', '\0')) {
        while (dc.GetTextExtent(rest).x > width) {
            const std::size_t fit = FittingLength(rest, width, dc);
            const std::size_t separator = rest.find_last_of("/\\", fit - 1);
            const std::size_t cut = separator == wxString::npos || separator == 0 ? fit : separator + 1;
            wrapped << rest.Left(cut) << '\n';
            rest = rest.Mid(cut);
        }
        wrapped << rest << '\n';
    }
    wrapped.RemoveLast();
    return wrapped;
}

} // namespace

wxWindow* CreateMessageText(wxWindow* parent, const wxString& text)
{
    // A static text cannot be selected: a read-only field without border
    // or scroll bars, in the box's colours, sized to its lines.
    auto* field = new wxTextCtrl(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                 wxTE_MULTILINE | wxTE_READONLY | wxTE_DONTWRAP | wxTE_NO_VSCROLL | wxBORDER_NONE);
    field->SetBackgroundColour(parent->GetBackgroundColour());
    wxClientDC dc(field);
    dc.SetFont(field->GetFont());
    // Lines no wider than half the screen; Copy gives the message as it was.
    const wxString shown = WrappedToWidth(text, wxGetClientDisplayRect().width / 2, dc);
    field->ChangeValue(shown);
    // A character more than the longest line: the caret stands after it, and
    // a field the line only just fills scrolls sideways under a drag.
    const wxSize extent = dc.GetMultiLineTextExtent(shown) + wxSize(field->GetCharWidth(), 0);
    field->SetInitialSize(field->GetSizeFromTextSize(extent));
    return field;
}

wxBoxSizer* CreateMessageHead(wxWindow* parent, int style, wxString text, wxWindow** message)
{
    auto* head = new wxBoxSizer(wxHORIZONTAL);
    head->Add(new wxStaticBitmap(parent, wxID_ANY, wxArtProvider::GetMessageBoxIcon(style)),
              wxSizerFlags().Top().Border(wxRIGHT, 15));
    // Messages such as the batch summary end in a newline that is no line of text.
    wxWindow* field = CreateMessageText(parent, text.Trim());
    head->Add(field, wxSizerFlags(1).CentreVertical());
    if (message) *message = field;
    return head;
}

void CopyToClipboard(const wxString& text)
{
    if (!wxTheClipboard->Open()) return;
    wxTheClipboard->SetData(new wxTextDataObject(text));
    wxTheClipboard->Close();
}

// The window manager draws the title, in a font of its own, between its
// icon and its buttons: room for the title in bold plus about eight lines'
// height for those covers the usual ones.
void FitTitle(wxTopLevelWindow& window)
{
    const wxFont bold = window.GetFont().Bold();
    int titleWidth = 0;
    int titleHeight = 0;
    window.GetTextExtent(window.GetTitle(), &titleWidth, &titleHeight, nullptr, nullptr, &bold);
    const int needed = titleWidth + 8 * window.GetCharHeight();
    const wxSize size = window.GetSize();
    if (size.x < needed) window.SetSize(needed, size.y);
    window.SetMinSize(wxSize(std::max(size.x, needed), wxDefaultCoord));
}
