#ifndef ROWSMITH_TWXFILECOMMON_H
#define ROWSMITH_TWXFILECOMMON_H

#include "platform.h"

#include <wx/arrstr.h>
#include <wx/filename.h>
#include <wx/string.h>

class WXDLLIMPEXP_FWD_CORE wxWindow;

// File-related helpers shared by both programs. Static functions only: the
// class holds no state and is never instantiated.
class tsFileCommon {
public:
    tsFileCommon() = delete;

    // Each logs one error, the fixed text followed by the path as passed,
    // and by the reason line of `error`.
    static void OpenFailedMessage(wxString path, platform::SystemError error = 0);
    static void FileNotFoundMessage(wxString path);
    static void FileWriteErrorMessage(wxString path, platform::SystemError error = 0);
    static void ReadErrorMessage(wxString path, platform::SystemError error = 0);
    // `text` (a file name, a value given by the user, a column's name) as a
    // message shows it: each control character as the \xHH of its UTF-8
    // bytes, as bytes that are not UTF-8 are shown, so that a name cannot
    // move the cursor, retitle a terminal or forge a line of the message.
    static wxString Shown(const wxString& text);
    // A line break and the system's reason for `error`, to follow a message's
    // path line; empty when the system gave no reason.
    static wxString ReasonLine(platform::SystemError error);
    // Logs that a conversion ran out of memory; where even the log has no
    // memory left, writes it to standard error as it is.
    static void OutOfMemoryMessage();
    static constexpr const char* kOutOfMemoryText = "Not enough memory to convert the file.";

    // When anything is at `fileName` (a file of any kind, a folder, a symbolic
    // link, even one that leads nowhere), changes its name part to the first
    // free "name(n)" for n from 1 to kHighestNumber; false when all are
    // taken, with `fileName` unchanged. Names below `first` are taken as taken.
    static bool MakeNumberedFileName(wxFileName& fileName, int first = 0);
    // `fileName` with "(n)" after its name part, folder and extension kept;
    // unchanged for n = 0.
    static wxFileName NumberedFileName(const wxFileName& fileName, int n);
    static constexpr int kHighestNumber = 9999;
    // Whether both paths name one existing file, through links or other spellings.
    static bool IsSameFile(const wxString& a, const wxString& b);

    // Gives the file `to` the last-modification time of the file `from`;
    // false (logged) when that failed.
    static bool CopyModificationTime(wxString from, wxString to);

    // Takes the next comma-separated field of `line` from `position` on and
    // moves `position` past the field and its comma (a line is read in one
    // pass, however many fields it has). A double quote switches quoting on
    // or off; inside quotes a comma belongs to the field. With `keepQuotes`
    // false the enclosing quotes are dropped and a doubled quote inside
    // quotes gives one. With `joinLines`, a field still inside quotes at the
    // end of the line gets a trailing line feed, the sign that it goes on in
    // the next line. `inQuotes` is the quoting state at the start.
    static wxString GetNextCSVField(const wxString& line, size_t& position, bool keepQuotes, bool joinLines,
                                    bool inQuotes);

    // The name with extension of the normalised path, or empty.
    static wxString GetNormalizedName(const wxString& path);
    // `name` without its last extension, or cut where `marker` starts in its
    // last component, and without trailing dots.
    static wxString RemoveExtension(const wxString& name, const wxString& marker);
    static void StripTrailingChars(wxString& text, const wxString& characters);
    // What wxPATH_NORM_ALL stands for (a constant the toolkit deprecates),
    // except the expansion of environment variables: '$' and '%' are ordinary
    // characters of file names, and "price$HOME.csv" must not become "root.json".
    static constexpr int kNormalizeAll =
        wxPATH_NORM_DOTS | wxPATH_NORM_TILDE | wxPATH_NORM_ABSOLUTE | wxPATH_NORM_LONG | wxPATH_NORM_SHORTCUT;

#ifdef ROWSMITH_DIALOGS
    // Desktop program only: these live in dialogs/twxfiledialogs.cpp, in a
    // library of their own that links the GUI toolkit, so the console
    // program keeps linking the base library alone.

    // Multi-file open dialog starting in the existing part of
    // `rememberedFolder`, which becomes the folder of the chosen files.
    // wxID_OK with `paths` filled (sorted when `sortPaths`); wxID_CANCEL when
    // dismissed or nothing was chosen.
    static int SelectInputFiles(wxWindow* parent, wxString& rememberedFolder, const wxString& wildcard,
                                wxArrayString& paths, const wxString& title, bool sortPaths);
    // Folder dialog starting in `rememberedFolder`, which becomes the choice on wxID_OK.
    static int SelectFolder(wxWindow* parent, const wxString& message, wxString& rememberedFolder, bool mustExist);
    // The deepest existing folder on `path`, as written; the application
    // documents folder for an empty or relative path and for a file-system
    // root ("/", or a drive root such as D:\), where nobody keeps input files.
    static wxString GetExistingFolder(const wxString& path);
    // Whether `fileName` may be written; the first failing check is logged.
    static bool CanWriteFile(wxFileName fileName);
    // Asks whether to overwrite an existing file: wxID_YES, wxID_NO or
    // wxID_DUPLICATE (keep it, write a numbered new one). `applyToAll`, when
    // given, is reset first and set when the answer is for all later files.
    static int AskOverwrite(wxWindow* parent, const wxString& fileName, bool cancelInsteadOfNo, bool offerKeepAll,
                            bool* applyToAll = nullptr);
#endif
};

#endif
