#ifndef ROWSMITH_MAINFRAME_H
#define ROWSMITH_MAINFRAME_H

#include "conversion.h"
#include "runoutputs.h"

#include <wx/arrstr.h>
#include <wx/frame.h>

#include <memory>

class WXDLLIMPEXP_FWD_CORE wxButton;
class WXDLLIMPEXP_FWD_CORE wxCheckBox;
class WXDLLIMPEXP_FWD_CORE wxPanel;
class WXDLLIMPEXP_FWD_CORE wxRadioButton;
class WXDLLIMPEXP_FWD_CORE wxStaticText;
class WXDLLIMPEXP_FWD_CORE wxStdDialogButtonSizer;
class WXDLLIMPEXP_FWD_CORE wxTextCtrl;
class wxFileName;
class BatchProgress;
struct FileResult;
class FolderWalk;
class SettingsStore;

extern const int ID_INPUT_BROWSE;
extern const int ID_OUTPUT_BROWSE;
extern const int ID_USE_INPUT_FOLDER;
extern const int ID_SIMPLE_ARRAY;
extern const int ID_NAMED_ARRAY;
extern const int ID_INPUT_BOX;
extern const int ID_OPEN_OUTPUT;
extern const int ID_OPTIONS;
extern const int ID_PREVIEW;
extern const int ID_LAST;
// The About command: the next multiple of 16 above every identifier of the window.
extern const int ID_ABOUT;

// The program's one main window: input files, output folder and options,
// and EXECUTE, which converts the whole batch (OnOK).
class MainFrame : public wxFrame {
public:
    MainFrame();
    ~MainFrame() override;

    // Adds files, and the CSV files of folders, to the input list, which
    // stays sorted and holds each path once. Folders are read a few entries
    // at a time while the program is idle, the caption counting on.
    void AddInputs(const wxArrayString& paths);
    // Takes the folders and options kept in `settings`, and keeps them there
    // when the window closes.
    void RememberSettings(std::unique_ptr<SettingsStore> settings);

    wxString m_inputFolder;
    wxPanel* m_panel;
    wxButton* m_inputBrowseButton;
    wxTextCtrl* m_inputFilesText;
    wxButton* m_outputBrowseButton;
    wxTextCtrl* m_outputFolderText;
    wxButton* m_openOutputButton;
    wxCheckBox* m_keepDateCheck;
    wxButton* m_useInputFolderButton;
    wxCheckBox* m_headerCheck;
    wxRadioButton* m_simpleArrayRadio;
    wxRadioButton* m_namedArrayRadio;
    wxTextCtrl* m_arrayNameText;
    wxCheckBox* m_compactCheck;
    wxButton* m_optionsButton;
    wxStaticText* m_optionsSummaryText;
    wxButton* m_previewButton;
    wxStdDialogButtonSizer* m_buttonSizer;
    wxButton* m_executeButton;
    wxButton* m_quitButton;
    wxString m_outputFolder;
    wxArrayString m_inputFiles;
    bool m_firstLineIsHeader;
    bool m_simpleArray;
    bool m_compactJSON;
    bool m_keepDateTime;
    wxString m_arrayName;
    // The options set in the Options dialog; the fields that the main
    // window's own controls set are not used (see Options).
    ConversionOptions m_moreOptions;
    // Folders added to the list bring the CSV files of their subfolders.
    bool m_includeSubfolders;

private:
    int m_openMenus; // menus of the menu bar that are open now
    // The batch as chosen has been run: Enter alone does not start it again
    // until a choice or an option changes (see OnCharHook).
    bool m_batchRun;
    // The output folder was last set by "Use current Input folder": at the
    // next start it is left unset, so the first files chosen give it again.
    bool m_outputIsInputFolder;
    std::unique_ptr<FolderWalk> m_folderWalk; // folders being added, while any are
    std::unique_ptr<SettingsStore> m_settings;
    void CreateControls();
    void AddAboutCommand();
    void ShowInputFiles();
    void ShowInputCount();
    void MergeInputs(const wxArrayString& paths);
    void ShowRestoredSettings();
    void FocusExecuteWhenReady();
    void ShowOptionsSummary();
    // The file of the list whose line holds the cursor: the first one
    // until the user moves it.
    const wxString& PreviewedFile() const;
    void ReturnFocusAfterRun(wxWindow* hadFocus);
    // File `index` of the batch run, and what became of it.
    // It reports to `progress` while it is converted and stops there when
    // Cancel is pressed. `applyToAll` and `answer` carry a to-all answer
    // from file to file.
    // `written` holds the outputs written so far in the run.
    FileResult ConvertFile(int index, BatchProgress& progress, bool& applyToAll, int& answer, RunOutputs& written);
    ConversionOptions Options() const;
    // Settles the answer for an existing output: write check, then the prompt.
    bool DecideOverwrite(const wxFileName& output, BatchProgress& progress, bool& applyToAll, int& answer);

    void OnQuit(wxCommandEvent& event);
    void OnAbout(wxCommandEvent& event);
    void OnInputFiles(wxCommandEvent& event);
    void OnOutputFolder(wxCommandEvent& event);
    void OnInputFolder(wxCommandEvent& event);
    void OnOpenOutputFolder(wxCommandEvent& event);
    void OnOptions(wxCommandEvent& event);
    void OnPreview(wxCommandEvent& event);
    void OnUpdatePreview(wxUpdateUIEvent& event);
    void OnUpdateOpenOutputFolder(wxUpdateUIEvent& event);
    void OnIdle(wxIdleEvent& event);
    void OnOK(wxCommandEvent& event);
    void OnArrayType(wxCommandEvent& event);
    void OnBatchChanged(wxCommandEvent& event);
    void OnUpdateOK(wxUpdateUIEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnCharHook(wxKeyEvent& event);
    void OnMenuOpen(wxMenuEvent& event);
    void OnMenuClose(wxMenuEvent& event);
    void OnShow(wxShowEvent& event);

    wxDECLARE_EVENT_TABLE();
};

#endif
