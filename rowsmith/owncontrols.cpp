/*
 * Two controls that do their own drawing in the paint event: a label that draws text alone, and a
 * panel that draws a bitmap. The panel's setters only store their value and call Refresh; the next
 * paint reads both.
 */
#include "owncontrols.h"

#include <wx/dcclient.h>

wxIMPLEMENT_DYNAMIC_CLASS(TransparentStaticText, wxStaticText);

wxBEGIN_EVENT_TABLE(TransparentStaticText, wxStaticText)
    EVT_PAINT(TransparentStaticText::OnPaint)
wxEND_EVENT_TABLE()

TransparentStaticText::TransparentStaticText() = default;

TransparentStaticText::TransparentStaticText(wxWindow* parent, wxWindowID id, const wxString& label,
                                             const wxPoint& pos, const wxSize& size, long style,
                                             const wxString& name)
{
    // The base was default-constructed, so the window is made here, with the transparent style
    // added to the caller's.
    Create(parent, id, label, pos, size, style | wxTRANSPARENT_WINDOW, name);
}

void TransparentStaticText::OnPaint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    dc.SetFont(GetFont());
    dc.SetTextForeground(GetForegroundColour());
    const wxSize size = dc.GetSize();
    // The final -1 means that no letter is underlined as an accelerator.
    dc.DrawLabel(GetLabel(), wxNullBitmap, wxRect(0, 0, size.x, size.y), GetWindowStyle() & wxALIGN_MASK, -1);
}

wxIMPLEMENT_CLASS(wxImagePanel, wxPanel);

wxImagePanel::wxImagePanel(wxWindow* parent, const wxString& name)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, name),
      m_bitmap(wxNullBitmap),
      m_stretch(false)
{
    Connect(wxEVT_PAINT, wxPaintEventHandler(wxImagePanel::OnPaint), nullptr, this);
}

wxImagePanel::~wxImagePanel() = default;

void wxImagePanel::SetBitmap(const wxBitmap& bitmap)
{
    m_bitmap = bitmap;
    Refresh(true);
}

void wxImagePanel::SetStretch(bool stretch)
{
    m_stretch = stretch;
    Refresh(true);
}

void wxImagePanel::OnPaint(wxPaintEvent&)
{
    // Made even when there is no bitmap: on Windows an unanswered paint request keeps coming back.
    wxPaintDC dc(this);
    dc.Clear();
    if (!m_bitmap.IsOk()) return;
    if (m_stretch) {
        const wxSize client = GetClientSize();
        // A 100 x 50 bitmap in a 300 x 100 client area gets scales 3 and 2, so proportions are not
        // kept. The check avoids dividing by zero.
        if (m_bitmap.GetWidth() > 0 && m_bitmap.GetHeight() > 0)
            dc.SetUserScale(double(client.x) / m_bitmap.GetWidth(), double(client.y) / m_bitmap.GetHeight());
    }
    dc.DrawBitmap(m_bitmap, 0, 0, false);
    dc.SetUserScale(1.0, 1.0);
}
