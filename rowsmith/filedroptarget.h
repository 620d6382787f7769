#ifndef ROWSMITH_FILEDROPTARGET_H
#define ROWSMITH_FILEDROPTARGET_H

#include <wx/dnd.h>

#include <functional>

// Takes files and folders dropped on a window and hands their paths on.
class FileDropTarget : public wxFileDropTarget {
public:
    using Receiver = std::function<void(const wxArrayString& paths)>;
    explicit FileDropTarget(Receiver receiver);

    bool OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& paths) override;

private:
    Receiver m_receiver;
};

#endif
