#ifndef ROWSMITH_FOLDERWALK_H
#define ROWSMITH_FOLDERWALK_H

#include <wx/arrstr.h>
#include <wx/string.h>

#include <memory>
#include <vector>

class WXDLLIMPEXP_FWD_BASE wxDir;

// Finds the CSV files (extension .csv in any case) of folders, a bounded
// number of folder entries at a time, so that a window taking a folder of
// thousands of files stays responsive between the steps. Hidden files and
// folders are passed over, as the file chooser does.
class FolderWalk {
public:
    // `recursive`: also the files of every subfolder, at any depth; links to
    // folders are not followed, so a link loop cannot hold the walk.
    explicit FolderWalk(bool recursive);
    ~FolderWalk();

    // Queues `folder` behind those not walked yet.
    void Add(const wxString& folder);
    // Reads up to `entries` folder entries and appends the CSV files among
    // them to `found`; false once every queued folder has been read.
    bool Step(size_t entries, wxArrayString& found);

private:
    // Opens the next queued folder; false when none is left. A folder that
    // cannot be read has been logged by the toolkit and is passed over.
    bool OpenNext();

    const bool m_recursive;
    std::vector<wxString> m_queued;
    std::unique_ptr<wxDir> m_dir; // the folder being read, if any
    wxString m_name;              // its next entry, read ahead by the toolkit's GetFirst/GetNext
    bool m_haveName;
};

#endif
