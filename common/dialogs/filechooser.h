#ifndef ROWSMITH_FILECHOOSER_H
#define ROWSMITH_FILECHOOSER_H

#include <wx/arrstr.h>
#include <wx/string.h>

class WXDLLIMPEXP_FWD_CORE wxWindow;

// The modal file and folder dialogs behind tsFileCommon::SelectInputFiles and
// SelectFolder. Tests install a stand-in, because the toolkit's dialog-test
// hook cannot hand paths back from the GTK choosers.
class FileChooser {
public:
    virtual ~FileChooser() = default;

    // Shows a multi-file open dialog; on wxID_OK `paths` holds the chosen paths.
    virtual int ChooseFiles(wxWindow* parent, const wxString& title, const wxString& startFolder,
                            const wxString& wildcard, long style, wxArrayString& paths) = 0;
    // Shows a folder dialog; on wxID_OK `folder` holds the chosen folder.
    virtual int ChooseFolder(wxWindow* parent, const wxString& message, const wxString& startFolder, long style,
                             wxString& folder) = 0;

    // The chooser in use: the toolkit's dialogs unless a stand-in is installed.
    static FileChooser& Current();
    // Installs a stand-in (not owned); nullptr brings back the toolkit's dialogs.
    static void Install(FileChooser* chooser);
};

#endif
