#ifndef ROWSMITH_RESULTSBOX_H
#define ROWSMITH_RESULTSBOX_H

#include "batchresults.h"

#include <wx/dialog.h>

#include <vector>

class WXDLLIMPEXP_FWD_CORE wxListCtrl;
class WXDLLIMPEXP_FWD_CORE wxSizer;

// The box that shows the summary of a batch run with its results: the
// severity icon and the summary, a line per file (file, result, rows
// written, notes; a long path with its folder shortened, whole in its
// tooltip), and the buttons Open output folder, Copy (the results as
// text, the cells separated by tabs; the box stays open) and OK, the default
// button. Escape closes it as OK does. Without a parent it belongs to the
// application's top window.
class ResultsBox : public wxDialog {
public:
    ResultsBox(wxWindow* parent, const wxString& message, const wxString& title, int style,
               const AttachedResults& results);

    const wxString& GetMessage() const { return m_message; }
    wxListCtrl* GetList() const { return m_list; }

private:
    void CreateControls(int style);
    wxSizer* CreateButtons();
    void FillList();
    // The whole path of the file under the mouse, as the rows' tooltip.
    void ShowPathTips();

    wxString m_message;
    AttachedResults m_results;
    wxListCtrl* m_list;
    std::vector<wxString> m_paths; // the files of the rows, whole
};

// Opens `folder` in the desktop's file manager. When it cannot, an error box
// over `parent` says so at once: logged, the error would wait until the
// modal box that asked had closed.
void OpenInFileManager(wxWindow* parent, const wxString& folder);

#endif
