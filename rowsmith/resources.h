#ifndef ROWSMITH_RESOURCES_H
#define ROWSMITH_RESOURCES_H

#include <wx/icon.h>

// The program's pictures are compiled into it. InstallProgramResources
// registers the PNG image handler and an art provider that hands the
// pictures out by their resource names: the icon "programicon" (16 x 16 and
// 32 x 32) and the bitmaps "programiconbmp" (32 x 32), "logomark" (60 x 62)
// and "aboutback" (33 x 211), through wxArtProvider::GetIcon / GetBitmap with
// the client wxART_OTHER. Call it once before the first window is made.
void InstallProgramResources();

// The program icon ("programicon") for windows, dialogs and message boxes.
wxIcon ProgramIcon();

#endif
