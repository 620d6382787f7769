#include "resources.h"

#include <wx/artprov.h>
#include <wx/image.h>
#include <wx/imagpng.h>
#include <wx/mstream.h>

#include <iterator>

namespace {

#include "images/pictures.inc"

wxBitmap DecodePng(const unsigned char* bytes, size_t length)
{
    wxMemoryInputStream stream(bytes, length);
    return wxBitmap(wxImage(stream, wxBITMAP_TYPE_PNG));
}

#define PNG_PICTURE(name) DecodePng(name, sizeof name)

// The program icon at every size it is drawn at, smallest first.
struct IconDrawing {
    int size;
    const unsigned char* png;
    size_t length;
};
#define ICON_DRAWING(size) {size, programicon##size##_png, sizeof programicon##size##_png}
const IconDrawing programIconDrawings[] = {ICON_DRAWING(16), ICON_DRAWING(32),  ICON_DRAWING(48),
                                           ICON_DRAWING(64), ICON_DRAWING(128), ICON_DRAWING(256)};

// The smallest drawing at least `width` wide, else the largest.
wxBitmap ProgramIconFor(int width)
{
    for (const IconDrawing& drawing : programIconDrawings)
        if (drawing.size >= width) return DecodePng(drawing.png, drawing.length);
    const IconDrawing& largest = programIconDrawings[std::size(programIconDrawings) - 1];
    return DecodePng(largest.png, largest.length);
}

// Serves the compiled-in pictures under the names the program asks for.
class ProgramArtProvider : public wxArtProvider {
protected:
    wxBitmap CreateBitmap(const wxArtID& id, const wxArtClient& client, const wxSize& size) override
    {
        if (client != wxART_OTHER) return wxNullBitmap;
        if (id == "programicon") return ProgramIconFor(size.x);
        if (id == "programiconbmp") return PNG_PICTURE(programicon32_png);
        if (id == "logomark") return PNG_PICTURE(logomark_png);
        if (id == "aboutback") return PNG_PICTURE(aboutback_png);
        return wxNullBitmap;
    }

    // Every size, so that the window manager, task lists and Alt+Tab each
    // pick a drawing instead of scaling a small one up.
    wxIconBundle CreateIconBundle(const wxArtID& id, const wxArtClient& client) override
    {
        wxIconBundle bundle;
        if (client != wxART_OTHER || id != "programicon") return bundle;
        for (const IconDrawing& drawing : programIconDrawings) {
            wxIcon icon;
            icon.CopyFromBitmap(DecodePng(drawing.png, drawing.length));
            bundle.AddIcon(icon);
        }
        return bundle;
    }
};

} // namespace

void InstallProgramResources()
{
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    wxArtProvider::Push(new ProgramArtProvider);
}

wxIconBundle ProgramIcons()
{
    return wxArtProvider::GetIconBundle("programicon", wxART_OTHER);
}
