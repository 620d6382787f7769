#include "mylog.h"

#include "logdialog.h"
#include "logmessagebox.h"

#include <wx/clipbrd.h>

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
    LogMessageBox box(nullptr, message, title, style);
    if (box.ShowModal() == wxID_COPY) CopyToClipboard(message);
}

void MyLogGui::DoShowMultipleLogMessages(const wxArrayString& messages, const wxArrayInt& severities,
                                         const wxArrayLong& times, const wxString& title, int style)
{
    LogDialog dialog(nullptr, messages, severities, times, title, style);
    dialog.ShowModal();
}
