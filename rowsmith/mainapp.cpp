#include "mainapp.h"

#include "aboutdialog.h"
#include "codepage.h"
#include "mainframe.h"
#include "mylog.h"
#include "resources.h"
#include "settingsstore.h"

#include <wx/filefn.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/stdpaths.h>

namespace {

// The system's animated busy cursor where there is one, else the stock one.
wxCursor BusyCursor()
{
#ifdef __WXMSW__
    const wxCursor animated(wxGetOSDirectory() + "\\cursors\\aero_busy.ani", wxBITMAP_TYPE_ANI, 0, 0);
    if (animated.IsOk()) return animated;
#endif
    return wxCursor(wxCURSOR_WAIT);
}

} // namespace

bool MainApp::OnInit()
{
#ifdef __WXMSW__
    // Files made on this system without a mark are most likely in its code
    // page; elsewhere the core's Windows-1252 is the likeliest.
    SetSingleByteFallback(SingleByteTableFor(wxLocale::GetSystemEncoding()));
#endif

    SetVendorName(m_program.m_vendorName);
    SetVendorDisplayName(m_program.m_vendorName);
    SetAppName(m_program.m_appName);
    SetAppDisplayName(m_program.m_appName);
    m_program.m_documentsFolder = wxStandardPaths::Get().GetAppDocumentsDir();

    InstallProgramResources();
    auto* frame = new MainFrame();
    SetTopWindow(frame);
    frame->m_inputFolder = m_program.m_documentsFolder;
    // The settings file goes into the user's configuration folder
    // (~/.config), not loose into the home folder.
    wxStandardPaths::Get().SetFileLayout(wxStandardPaths::FileLayout_XDG);
    frame->RememberSettings(SettingsStore::OpenForUser());
    // Files and folders handed over by a file manager ("Open with"), or
    // named after the program's name on a command line.
    wxArrayString paths;
    for (int i = 1; i < argc; ++i) paths.Add(argv[i]);
    frame->AddInputs(paths);

    m_program.m_busyCursor = BusyCursor();
    // Anything logged so far is shown before the splash, not behind it.
    wxLog::FlushActive();

    const ProgramInfo& p = m_program;
    auto* splash =
        new AboutDialog(frame, p.m_appName, p.m_versionText, p.m_noticeText, p.m_licenceText, p.m_buildSuffix, p.m_extraText);
    splash->m_splash = true;
    splash->ShowModal();
    frame->Show(true);
    splash->Destroy();
    return true;
}

wxAppTraits* MainApp::CreateTraits()
{
    return new MyAppTraits;
}

wxLog* MyAppTraits::CreateLogTarget()
{
    return new MyLogGui;
}

wxIMPLEMENT_APP(MainApp);
