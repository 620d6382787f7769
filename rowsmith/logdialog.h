#ifndef ROWSMITH_LOGDIALOG_H
#define ROWSMITH_LOGDIALOG_H

#include <wx/arrstr.h>
#include <wx/dialog.h>
#include <wx/dynarray.h>

class WXDLLIMPEXP_FWD_CORE wxListCtrl;

// The dialog that shows several logged messages at once, as the toolkit's
// log dialog does: the severity icon, the latest message and OK, and under
// "Details" every message with its time, which Copy puts on the clipboard.
// Unlike the toolkit's it is made to fit: the whole title, the whole latest
// message, and in the list each time in full before its message, so that a
// long path can only push the end of its own line out of view.
class LogDialog : public wxDialog {
public:
    // `severities` holds wxLOG_Error, wxLOG_Warning or wxLOG_Message for each
    // message, `times` the seconds since the epoch when it was logged; `style`
    // the icon flag of the most severe one.
    LogDialog(wxWindow* parent, const wxArrayString& messages, const wxArrayInt& severities, const wxArrayLong& times,
              const wxString& title, int style);

    // Every message, oldest first, each line "time: message".
    wxString AllMessages() const;
    wxListCtrl* GetList() const { return m_list; }

private:
    void CreateControls(int style);
    void CreateDetails(wxWindow* pane);
    void FillList();
    wxString TimeText(size_t index) const;
    void OnCopy(wxCommandEvent& event);

    wxArrayString m_messages;
    wxArrayInt m_severities;
    wxArrayLong m_times;
    wxListCtrl* m_list;
};

#endif
