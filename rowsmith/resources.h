#ifndef ROWSMITH_RESOURCES_H
#define ROWSMITH_RESOURCES_H

#include <wx/iconbndl.h>

// The program's pictures: compiled into it on Linux (resources.cpp), the
// program's own resources on Windows (resources_msw.cpp).
// InstallProgramResources registers an art provider that hands the pictures
// out by their resource names: the icon "programicon" (16 to 256 pixels
// square on Linux; 16 and 32 on Windows) and the bitmaps "programiconbmp"
// (32 x 32), "logomark" (60 x 62) and "aboutback" (33 x 211), through
// wxArtProvider's GetIconBundle, GetIcon and GetBitmap with the client
// wxART_OTHER. On Linux it also registers the PNG image handler. Call it
// once before the first window is made.
void InstallProgramResources();

// Every size of the program icon ("programicon"), for SetIcons on windows
// and dialogs.
wxIconBundle ProgramIcons();

#endif
