#ifndef ROWSMITH_ABOUTDIALOG_H
#define ROWSMITH_ABOUTDIALOG_H

#include <wx/dialog.h>
#include <wx/timer.h>

class TransparentStaticText;
class wxImagePanel;
class WXDLLIMPEXP_FWD_CORE wxButton;

// The About box, and with m_splash set before ShowModal the start-up splash:
// no OK button, centred on the screen, closes itself after one second.
class AboutDialog : public wxDialog {
public:
    AboutDialog(wxWindow* parent, wxString appName, wxString versionText, wxString noticeText, wxString licenceText,
                wxString buildSuffix, wxString extraText);
    ~AboutDialog() override;

    bool m_splash;

private:
    void CreateControls();
    void OnInitDialog(wxInitDialogEvent& event);
    void OnTimer(wxTimerEvent& event);

    TransparentStaticText* m_versionLabel;
    TransparentStaticText* m_noticeLabel;
    TransparentStaticText* m_licenceLabel;
    TransparentStaticText* m_buildLabel;
    wxImagePanel* m_panel;
    wxTimer* m_timer;
    wxButton* m_okButton;
    wxString m_buildText;
    wxString m_versionText;
    wxString m_noticeText;
    wxString m_licenceText;
    wxString m_extraText;

    wxDECLARE_EVENT_TABLE();
};

#endif
