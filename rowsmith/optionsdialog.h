#ifndef ROWSMITH_OPTIONSDIALOG_H
#define ROWSMITH_OPTIONSDIALOG_H

#include "conversion.h"

#include <wx/dialog.h>

#include <utility>
#include <vector>

class WXDLLIMPEXP_FWD_CORE wxCheckBox;
class WXDLLIMPEXP_FWD_CORE wxChoice;

// The words the dialog's choices of several values are saved as, each with
// its value.
std::vector<std::pair<wxString, char>> SeparatorWords();
std::vector<std::pair<wxString, wxString>> EncodingWords();
std::vector<std::pair<wxString, Typing>> TypingWords();

// The dialog's options that differ from the defaults, in one line; empty
// when none does.
wxString OptionsSummary(const ConversionOptions& options, bool includeSubfolders);

// The options beyond the main window's: how the files are read and how
// their rows are written, and whether a folder added to the list brings
// the files of its subfolders.
class OptionsDialog : public wxDialog {
public:
    OptionsDialog(wxWindow* parent, const ConversionOptions& options, bool includeSubfolders);

    // The choices made, into the fields of `options` that the dialog offers.
    void TakeChoices(ConversionOptions& options, bool& includeSubfolders) const;

    wxChoice* m_separatorChoice;
    wxChoice* m_encodingChoice;
    wxChoice* m_layoutChoice;
    wxChoice* m_orderChoice;
    wxChoice* m_typingChoice;
    wxChoice* m_emptyChoice;
    wxCheckBox* m_markCheck;
    wxCheckBox* m_subfoldersCheck;

private:
    void ShowMarkChoice();
    void OnCharHook(wxKeyEvent& event);
};

#endif
