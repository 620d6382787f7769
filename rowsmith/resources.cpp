#include "resources.h"

#include <wx/artprov.h>
#include <wx/iconbndl.h>
#include <wx/image.h>
#include <wx/imagpng.h>
#include <wx/mstream.h>

namespace {

#include "images/pictures.inc"

wxBitmap DecodePng(const unsigned char* bytes, size_t length)
{
    wxMemoryInputStream stream(bytes, length);
    return wxBitmap(wxImage(stream, wxBITMAP_TYPE_PNG));
}

#define PNG_PICTURE(name) DecodePng(name, sizeof name)

// Serves the compiled-in pictures under the names the program asks for.
class ProgramArtProvider : public wxArtProvider {
protected:
    wxBitmap CreateBitmap(const wxArtID& id, const wxArtClient& client, const wxSize& size) override
    {
        if (client != wxART_OTHER) return wxNullBitmap;
        if (id == "programicon") return size.x >= 32 ? PNG_PICTURE(programicon32_png) : PNG_PICTURE(programicon16_png);
        if (id == "programiconbmp") return PNG_PICTURE(programicon32_png);
        if (id == "logomark") return PNG_PICTURE(logomark_png);
        if (id == "aboutback") return PNG_PICTURE(aboutback_png);
        return wxNullBitmap;
    }

    // Both sizes of the icon, so that window managers can pick the sharper one.
    wxIconBundle CreateIconBundle(const wxArtID& id, const wxArtClient& client) override
    {
        wxIconBundle bundle;
        if (client != wxART_OTHER || id != "programicon") return bundle;
        for (const wxBitmap& picture : {PNG_PICTURE(programicon16_png), PNG_PICTURE(programicon32_png)}) {
            wxIcon icon;
            icon.CopyFromBitmap(picture);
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

wxIcon ProgramIcon()
{
    return wxArtProvider::GetIcon("programicon", wxART_OTHER);
}
