#ifndef ROWSMITH_MAINAPP_H
#define ROWSMITH_MAINAPP_H

#include "programinfo.h"

#include <wx/app.h>
#include <wx/apptrait.h>

// The desktop program's application object: owns what the windows read of
// the program, and runs the start-up sequence (splash, main window).
class MainApp : public wxApp {
public:
    bool OnInit() override;
    wxAppTraits* CreateTraits() override;

    ProgramInfo m_program;
};

// Installs the program's own log target, MyLogGui.
class MyAppTraits : public wxGUIAppTraits {
public:
    wxLog* CreateLogTarget() override;
};

#endif
