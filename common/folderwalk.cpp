/*
 * Walks folders breadth first from a queue, resuming between calls: each pass handles the entry
 * read ahead, queueing a subfolder or collecting a CSV file, then reads the next.
 */
#include "folderwalk.h"

#include <wx/dir.h>
#include <wx/filename.h>

FolderWalk::FolderWalk(bool recursive) : m_recursive(recursive), m_haveName(false) {}

// Defined here, where wxDir is complete, as the unique_ptr's deleter needs; the header only
// declares it.
FolderWalk::~FolderWalk() = default;

void FolderWalk::Add(const wxString& folder)
{
    m_queued.push_back(folder);
}

bool FolderWalk::Step(size_t entries, wxArrayString& found)
{
    for (size_t read = 0; read < entries; ++read) {
        if (!m_haveName && !OpenNext()) return false;
        const wxFileName entry(m_dir->GetNameWithSep() + m_name);
        if (m_recursive && entry.Exists(wxFILE_EXISTS_DIR | wxFILE_EXISTS_NO_FOLLOW))
            m_queued.push_back(entry.GetFullPath());
        else if (entry.GetExt().CmpNoCase("csv") == 0)
            found.Add(entry.GetFullPath());
        m_haveName = m_dir->GetNext(&m_name);
    }
    // True may still be followed by a step that finds nothing, since the queued folders can be
    // empty or unreadable.
    return m_haveName || !m_queued.empty();
}

bool FolderWalk::OpenNext()
{
    const int flags = wxDIR_FILES | (m_recursive ? wxDIR_DIRS | wxDIR_NO_FOLLOW : 0);
    while (!m_queued.empty()) {
        m_dir = std::make_unique<wxDir>();
        const wxString folder = m_queued.front();
        // Removed before it is opened, so a folder that fails is not tried again.
        m_queued.erase(m_queued.begin());
        if (m_dir->Open(folder) && m_dir->GetFirst(&m_name, wxEmptyString, flags)) {
            m_haveName = true;
            return true;
        }
    }
    m_dir.reset();
    return false;
}
