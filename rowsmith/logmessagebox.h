#ifndef ROWSMITH_LOGMESSAGEBOX_H
#define ROWSMITH_LOGMESSAGEBOX_H

#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/toplevel.h>

// The box that shows one logged message: the severity icon, the message and
// OK; an error box also offers Copy, left of OK, which stays the default
// button. Unlike the toolkit's native message box it is always wide enough
// for its whole title, which window managers otherwise cut short
// ("Rowsmit... ormation"). Without a parent it belongs to the application's
// top window.
class LogMessageBox : public wxDialog {
public:
    // `style` holds the severity icon flag (wxICON_ERROR, wxICON_WARNING or
    // wxICON_INFORMATION). ShowModal returns wxID_COPY for Copy; OK, Escape
    // and closing the box return wxID_OK.
    LogMessageBox(wxWindow* parent, const wxString& message, const wxString& title, int style);

    const wxString& GetMessage() const { return m_message; }
    bool OffersCopy() const { return m_offersCopy; }

private:
    void CreateControls(int style);

    wxString m_message;
    bool m_offersCopy;
};

// Shows `message` in a LogMessageBox over `parent` until it is closed, and
// puts the message on the clipboard when Copy closed it.
void ShowLogMessageBox(wxWindow* parent, const wxString& message, const wxString& title, int style);

// The text of a message box: drawn as a label is, but the user can select
// it with the mouse and copy it, as in the toolkit's native message boxes.
wxWindow* CreateMessageText(wxWindow* parent, const wxString& text);

// The head of a message box: the severity icon that `style` names (as for
// LogMessageBox) left of CreateMessageText's text, without the line ends
// that `text` may end in. `message`, when given, receives the text's window.
wxBoxSizer* CreateMessageHead(wxWindow* parent, int style, wxString text, wxWindow** message = nullptr);

// Puts `text` on the clipboard. A clipboard held by another program is not
// worth a message box of its own: then nothing happens.
void CopyToClipboard(const wxString& text);

// Widens `window` where needed so that the window manager has room for its
// whole title.
void FitTitle(wxTopLevelWindow& window);

#endif
