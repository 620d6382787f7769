#ifndef ROWSMITH_OWNCONTROLS_H
#define ROWSMITH_OWNCONTROLS_H

#include <wx/bitmap.h>
#include <wx/panel.h>
#include <wx/stattext.h>

// A label that paints only its text, in its own font and foreground colour,
// so that whatever its parent paints shows around and between the letters.
// The alignment bits of its style (wxALIGN_MASK) place the text.
// Where the toolkit draws labels natively without paint events (GTK), the
// native label already paints nothing but its glyphs, in the control's font
// and colour, onto the parent's surface, which gives the same picture.
class TransparentStaticText : public wxStaticText {
public:
    TransparentStaticText();
    TransparentStaticText(wxWindow* parent, wxWindowID id, const wxString& label,
                          const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                          long style = 0, const wxString& name = wxASCII_STR(wxStaticTextNameStr));

    virtual void OnPaint(wxPaintEvent& event);

private:
    wxDECLARE_DYNAMIC_CLASS(TransparentStaticText);
    wxDECLARE_EVENT_TABLE();
};

// A panel that paints a bitmap at its top-left corner, or stretched over the
// whole client area; the panel's background colour shows where it does not.
class wxImagePanel : public wxPanel {
public:
    wxImagePanel(wxWindow* parent, const wxString& name);
    ~wxImagePanel() override;

    void SetBitmap(const wxBitmap& bitmap);
    void SetStretch(bool stretch);

    void OnPaint(wxPaintEvent& event);

private:
    wxBitmap m_bitmap;
    bool m_stretch;

    wxDECLARE_CLASS(wxImagePanel);
};

#endif
