// The program's pictures on Windows: resources of the program itself
// (rowsmith.rc.in), served under the same names as the Linux build's
// compiled-in pictures.

#include "resources.h"

#include <wx/artprov.h>

namespace {

// Serves the pictures of the program's resources by their resource names.
class ProgramArtProvider : public wxArtProvider {
protected:
    wxBitmap CreateBitmap(const wxArtID& id, const wxArtClient& client, const wxSize& WXUNUSED(size)) override
    {
        if (client != wxART_OTHER) return wxNullBitmap;
        if (id == "programicon") return wxBitmap(wxIcon(id, wxBITMAP_TYPE_ICO_RESOURCE, 16, 16));
        if (id == "programiconbmp" || id == "logomark" || id == "aboutback")
            return wxBitmap(id, wxBITMAP_TYPE_BMP_RESOURCE);
        return wxNullBitmap;
    }

    // The small icon for title bars, the large one for Alt+Tab and the task bar.
    wxIconBundle CreateIconBundle(const wxArtID& id, const wxArtClient& client) override
    {
        wxIconBundle bundle;
        if (client != wxART_OTHER || id != "programicon") return bundle;
        bundle.AddIcon(wxIcon("programicon", wxBITMAP_TYPE_ICO_RESOURCE, 16, 16));
        bundle.AddIcon(wxIcon("program32icon", wxBITMAP_TYPE_ICO_RESOURCE, 32, 32));
        return bundle;
    }
};

} // namespace

void InstallProgramResources()
{
    wxArtProvider::Push(new ProgramArtProvider);
}

wxIconBundle ProgramIcons()
{
    return wxArtProvider::GetIconBundle("programicon", wxART_OTHER);
}
