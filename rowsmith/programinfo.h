#ifndef ROWSMITH_PROGRAMINFO_H
#define ROWSMITH_PROGRAMINFO_H

#include <wx/cursor.h>
#include <wx/string.h>

// What the windows read of the program: its identity texts, the documents
// folder and the busy cursor of the batch run. The application object is
// one; a test that builds windows without it makes its own. The texts are
// set on construction and never change.
class ProgramInfo {
public:
    ProgramInfo();
    ~ProgramInfo();
    ProgramInfo(const ProgramInfo&) = delete;
    ProgramInfo& operator=(const ProgramInfo&) = delete;

    // The one that lives now (the latest made); when none does, one made
    // then, with the program's own texts.
    static ProgramInfo& Get();

    wxString m_appName;
    wxString m_vendorName;
    wxString m_versionText;
    wxString m_noticeText;
    wxString m_licenceText;
    wxString m_buildSuffix;
    wxString m_extraText;
    wxString m_documentsFolder;
    wxCursor m_busyCursor;

private:
    ProgramInfo* m_previous;
};

#endif
