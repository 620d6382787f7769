#include "filechooser.h"
#include "twxfilecommon.h"

#include <wx/artprov.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/filefn.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/stdpaths.h>

namespace {

wxString DocumentsFolder()
{
    return wxStandardPaths::Get().GetAppDocumentsDir();
}

// On a file system without drives the root folder plays the drive root.
bool IsFileSystemRoot(const wxFileName& folder)
{
    return folder.IsAbsolute() && folder.GetDirCount() == 0;
}

void SetProgramIcon(wxMessageDialog& dialog)
{
    dialog.SetIcons(wxArtProvider::GetIconBundle("programicon", wxART_OTHER));
}

wxString OverwriteQuestion(const wxString& fileName, bool offerKeepAll)
{
    wxString message = "File already exists";
    message += fileName.empty() ? wxString("!") : ":\n\n" + fileName;
    message += "\n\nDo you want to Overwrite the file?\n";
    if (offerKeepAll) message += "\nSelect KEEP ALL to save new files as numbered versions.\n";
    return message;
}

} // namespace

int tsFileCommon::SelectInputFiles(wxWindow* parent, wxString& rememberedFolder, const wxString& wildcard,
                                   wxArrayString& paths, const wxString& title, bool sortPaths)
{
    const wxString caption = title.empty() ? wxString("Select Input Files...") : title;
    const int result = FileChooser::Current().ChooseFiles(parent, caption, GetExistingFolder(rememberedFolder), wildcard,
                                                          wxFD_OPEN | wxFD_FILE_MUST_EXIST | wxFD_MULTIPLE, paths);
    if (result != wxID_OK) {
        paths.Clear();
        return result;
    }
    // An accepted dialog without paths counts as a cancel, so wxID_OK promises at least one path
    // and paths[0] exists below.
    if (paths.IsEmpty()) return wxID_CANCEL;
    wxFileName first(paths[0], wxPATH_NATIVE);
    // Taken before the sort, from the first path as the chooser gave it. If it cannot be
    // normalized the folder becomes empty, which GetExistingFolder turns into the documents folder
    // next time.
    rememberedFolder = first.Normalize(tsFileCommon::kNormalizeAll, wxEmptyString, wxPATH_NATIVE) ? first.GetPath(wxPATH_GET_VOLUME)
                                                                                   : wxString();
    if (sortPaths) paths.Sort(false);
    return wxID_OK;
}

int tsFileCommon::SelectFolder(wxWindow* parent, const wxString& message, wxString& rememberedFolder, bool mustExist)
{
    const wxString start = wxDirExists(rememberedFolder) ? rememberedFolder : DocumentsFolder();
    const long style = wxDD_DEFAULT_STYLE | (mustExist ? wxDD_DIR_MUST_EXIST : 0);
    wxString chosen;
    const int result = FileChooser::Current().ChooseFolder(parent, message, start, style, chosen);
    if (result == wxID_OK) rememberedFolder = chosen;
    return result;
}

// Climbs from `path` to its nearest existing ancestor: with /data/in/old gone but /data/in there,
// the result is /data/in. Reaching a root, a relative path or an empty one gives the documents
// folder instead. Each round drops one directory or empties `result`, so the loop ends even when
// the root itself is missing.
wxString tsFileCommon::GetExistingFolder(const wxString& path)
{
    wxString result = path;
    wxFileName folder;
    folder.AssignDir(path, wxPATH_NATIVE);
    while (!result.empty() && !folder.DirExists()) {
        if (folder.GetDirCount() == 0) {
            result.clear();
        } else {
            folder.RemoveLastDir();
            result = folder.GetPath(wxPATH_GET_VOLUME);
        }
    }
    if (result.empty() || !folder.IsAbsolute() || IsFileSystemRoot(folder)) return DocumentsFolder();
    return result;
}

// Checks from the outside in and logs only the first obstacle: the name, its folder, the folder's
// permission, a link, then the file. A file that does not exist yet passes the last check, as only
// an existing one can refuse writing.
bool tsFileCommon::CanWriteFile(wxFileName fileName)
{
    const wxString path = fileName.GetFullPath();
    if (!fileName.IsOk()) {
        wxLogError("Error - invalid filename:\n%s\n", Shown(path));
        return false;
    }
    if (!fileName.DirExists()) {
        wxLogError("Error - folder does not exist:\n%s\n", Shown(path));
        return false;
    }
    if (!fileName.IsDirWritable()) {
        wxLogError("Error - no write permission on this folder:\n%s\n", Shown(path));
        return false;
    }
    if (platform::IsLinkOfAnotherUser(platform::NativePath(path.fn_str()))) {
        wxLogError("Error - File is a link that another user owns:\n%s\n", Shown(path));
        return false;
    }
    if (fileName.FileExists() && !fileName.IsFileWritable()) {
        wxLogError("Error - File is in use, or you do not have write permission:\n%s\n", Shown(path));
        return false;
    }
    return true;
}

int tsFileCommon::AskOverwrite(wxWindow* parent, const wxString& fileName, bool cancelInsteadOfNo, bool offerKeepAll,
                               bool* applyToAll)
{
    // Cleared before any dialog, so the flag is defined on every return, the plain question's too.
    if (applyToAll) *applyToAll = false;
    const wxString message = OverwriteQuestion(fileName, offerKeepAll);
    const long plainStyle = wxYES_NO | wxICON_EXCLAMATION;

    wxMessageDialog dialog(parent, message, "Warning",
                           plainStyle | (offerKeepAll ? wxHELP : 0) | (applyToAll ? wxCANCEL : 0));
    SetProgramIcon(dialog);
    bool relabelled = false;
    if (applyToAll)
        relabelled |= dialog.SetYesNoCancelLabels(wxID_YES, "YES TO &ALL", cancelInsteadOfNo ? wxID_CANCEL : wxID_NO);
    if (offerKeepAll) relabelled |= dialog.SetHelpLabel("KEEP ALL");

    if (!relabelled) {
        // Nothing to relabel, or the toolkit cannot: a plain Yes/No question.
        wxMessageDialog plain(parent, message, "Warning", plainStyle);
        SetProgramIcon(plain);
        return plain.ShowModal();
    }
    // The result names the button's slot, not its label: with `applyToAll` given, wxID_NO means
    // YES TO ALL and a refusal arrives as wxID_CANCEL. KEEP ALL sits in the Help slot and is
    // returned as wxID_DUPLICATE.
    switch (dialog.ShowModal()) {
    case wxID_YES:
        return wxID_YES;
    case wxID_NO:
        // The No slot carries YES TO ALL whenever the caller keeps the flag.
        if (!applyToAll) return wxID_NO;
        *applyToAll = true;
        return wxID_YES;
    case wxID_HELP:
        if (applyToAll) *applyToAll = true;
        return wxID_DUPLICATE;
    default:
        // The Cancel slot (labelled No or Cancel), or the box was closed.
        return wxID_NO;
    }
}
