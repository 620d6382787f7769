/*
 * Passes the dropped paths straight to the receiver, then reports the drop as accepted.
 */
#include "filedroptarget.h"

FileDropTarget::FileDropTarget(Receiver receiver) : m_receiver(std::move(receiver)) {}

bool FileDropTarget::OnDropFiles(wxCoord WXUNUSED(x), wxCoord WXUNUSED(y), const wxArrayString& paths)
{
    m_receiver(paths);
    return true;
}
