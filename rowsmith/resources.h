#ifndef ROWSMITH_RESOURCES_H
#define ROWSMITH_RESOURCES_H

#include <wx/iconbndl.h>

// The program's pictures are compiled into it. InstallProgramResources
// registers the PNG image handler and an art provider that hands the
// pictures out by their resource names: the icon "programicon" (16, 32, 48,
// 64, 128 and 256 pixels square) and the bitmaps "programiconbmp" (32 x 32),
// "logomark" (60 x 62) and "aboutback" (33 x 211), through wxArtProvider's
// GetIconBundle, GetIcon and GetBitmap with the client wxART_OTHER. Call it
// once before the first window is made.
void InstallProgramResources();

// Every size of the program icon ("programicon"), for SetIcons on windows
// and dialogs.
wxIconBundle ProgramIcons();

#endif
