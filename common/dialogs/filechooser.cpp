/*
 * Runs the toolkit's modal file and folder dialogs for FileChooser and holds the one pointer that
 * decides who answers. Current() reads that pointer on each call, so Install() takes effect from
 * the next call on.
 */
#include "filechooser.h"

#include <wx/dirdlg.h>
#include <wx/filedlg.h>

namespace {

class ToolkitChooser : public FileChooser {
public:
    int ChooseFiles(wxWindow* parent, const wxString& title, const wxString& startFolder, const wxString& wildcard,
                    long style, wxArrayString& paths) override
    {
        wxFileDialog dialog(parent, title, startFolder, wxEmptyString, wildcard, style);
        const int result = dialog.ShowModal();
        // Only an accepted dialog touches `paths`; after a cancel the caller's array is as it was.
        if (result == wxID_OK) dialog.GetPaths(paths);
        return result;
    }

    int ChooseFolder(wxWindow* parent, const wxString& message, const wxString& startFolder, long style,
                     wxString& folder) override
    {
        wxDirDialog dialog(parent, message, startFolder, style);
        const int result = dialog.ShowModal();
        if (result == wxID_OK) folder = dialog.GetPath();
        return result;
    }
};

ToolkitChooser toolkitChooser;
FileChooser* installed = nullptr;

} // namespace

FileChooser& FileChooser::Current()
{
    return installed ? *installed : toolkitChooser;
}

void FileChooser::Install(FileChooser* chooser)
{
    installed = chooser;
}
