#include "logmessagebox.h"

#include "resources.h"

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/clipbrd.h>
#include <wx/sizer.h>
#include <wx/dcclient.h>
#include <wx/statbmp.h>
#include <wx/textctrl.h>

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

wxWindow* CreateMessageText(wxWindow* parent, const wxString& text)
{
    // A static text cannot be selected: a read-only field without border
    // or scroll bars, in the box's colours, sized to its lines.
    auto* field = new wxTextCtrl(parent, wxID_ANY, text, wxDefaultPosition, wxDefaultSize,
                                 wxTE_MULTILINE | wxTE_READONLY | wxTE_DONTWRAP | wxTE_NO_VSCROLL | wxBORDER_NONE);
    field->SetBackgroundColour(parent->GetBackgroundColour());
    wxClientDC dc(field);
    dc.SetFont(field->GetFont());
    // A character more than the longest line: the caret stands after it, and
    // a field the line only just fills scrolls sideways under a drag.
    const wxSize extent = dc.GetMultiLineTextExtent(text) + wxSize(field->GetCharWidth(), 0);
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
