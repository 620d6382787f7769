#include "mylog.h"

#include "resources.h"

#include <wx/clipbrd.h>
#include <wx/msgdlg.h>

namespace {

void CopyToClipboard(const wxString& text)
{
    // A clipboard held by another program is not worth a second message box.
    if (!wxTheClipboard->Open()) return;
    wxTheClipboard->SetData(new wxTextDataObject(text));
    wxTheClipboard->Close();
}

} // namespace

void MyLogGui::DoShowSingleLogMessage(const wxString& message, const wxString& title, int style)
{
    if (style & wxICON_ERROR) {
        wxMessageDialog box(nullptr, message, title, style | wxOK | wxCANCEL | wxCANCEL_DEFAULT);
        box.SetIcons(ProgramIcons());
        // The OK slot carries Copy and the Cancel slot OK, so that OK is the
        // default button and Escape copies nothing.
        box.SetOKCancelLabels(wxID_COPY, wxID_OK);
        if (box.ShowModal() == wxID_OK) CopyToClipboard(message);
        return;
    }
    wxMessageDialog box(nullptr, message, title, style | wxOK);
    box.SetIcons(ProgramIcons());
    box.ShowModal();
}
