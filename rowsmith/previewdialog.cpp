#include "previewdialog.h"

#include <wx/button.h>
#include <wx/filename.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

PreviewDialog::PreviewDialog(wxWindow* parent, const wxString& inputPath, const ConversionPreview& preview,
                             std::size_t rows)
    : wxDialog(parent, wxID_ANY, wxString::Format(_("Preview - %s"), wxFileName(inputPath).GetFullName()),
               wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER)
{
    auto* content = new wxBoxSizer(wxVERTICAL);
    const wxString caption = preview.result == ConversionResult::Converted
                                 ? wxString::Format(_("At most the first %zu rows of this file, as they would be written:"), rows)
                                 : wxString(_("This file cannot be converted:"));
    m_caption = new wxStaticText(this, wxID_ANY, caption + "\n" + inputPath);
    content->Add(m_caption, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 10);
    m_text = new wxTextCtrl(this, wxID_ANY, preview.text, wxDefaultPosition, FromDIP(wxSize(640, 420)),
                            wxTE_MULTILINE | wxTE_READONLY | wxTE_DONTWRAP);
    // JSON is read by its columns: a font of one width.
    m_text->SetFont(wxFontInfo(GetFont().GetPointSize()).Family(wxFONTFAMILY_TELETYPE));
    content->Add(m_text, 1, wxEXPAND | wxALL, 10);

    content->Add(CreateStdDialogButtonSizer(wxCLOSE), 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);
    // Escape and Enter close it, as Close does.
    SetEscapeId(wxID_CLOSE);
    if (auto* close = wxDynamicCast(FindWindow(wxID_CLOSE), wxButton)) close->SetDefault();
    SetSizerAndFit(content);
    CentreOnParent();
    // It opens on the start of the document, where GTK would show its end.
    m_text->SetInsertionPoint(0);
    m_text->ShowPosition(0);
    m_text->SetFocus();
}
