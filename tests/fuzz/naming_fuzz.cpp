// Output naming on any path text: ".json" added to a name without an
// extension, as the console program does with its output parameter, and a
// numbered name for an output that exists. Relative texts resolve inside a
// temporary folder of this process; files and folders are made only directly
// in it and removed after each input.

#include "fuzzcheck.h"

#include "twxfilecommon.h"

#include <wx/filename.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr int kPathFlags = wxPATH_NORM_DOTS | wxPATH_NORM_TILDE | wxPATH_NORM_ABSOLUTE | wxPATH_NORM_LONG;

std::filesystem::path g_folder;

void RemoveFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(g_folder, ignored);
}

// Whether the last component of `text` has an extension: a dot after its
// first character ("archive.tar", "a."; not ".profile").
bool HasExtension(const wxString& text)
{
    const wxString component = text.AfterLast('/');
    return component.find('.', 1) != wxString::npos;
}

// Makes an empty file for `name` when it lies directly in the folder.
bool MakeFileInFolder(const wxFileName& name)
{
    if (name.GetPath() != wxString(g_folder.string())) return false;
    const std::string path(name.GetFullPath().fn_str());
    if (path.empty()) return false;
    return std::ofstream(path).good() && name.FileExists();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "rowsmith-naming-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    g_folder = pattern;
    std::atexit(RemoveFolder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const wxString text = wxString::FromUTF8(reinterpret_cast<const char*>(data), size);
    // A command-line argument is never empty here and holds no NUL; a
    // trailing slash names a folder, which takes the input's name.
    if (text.empty() || text.find('\0') != wxString::npos || text.EndsWith("/")) return 0;
    const wxString component = text.AfterLast('/');
    if (component == "." || component == "..") return 0;

    wxFileName output(text);
    if (!output.Normalize(kPathFlags, g_folder.string())) return 0;
    if (!output.HasExt()) output.SetExt("json");
    FUZZ_CHECK(output.GetFullName() == (HasExtension(text) ? component : component + ".json"));

    const wxString path = output.GetFullPath();
    if (output.GetPath() != wxString(g_folder.string())) return 0;
    wxFileName unchanged(output);
    FUZZ_CHECK(tsFileCommon::MakeNumberedFileName(unchanged) && unchanged.GetFullPath() == path);

    // Taken names, by a file and by a folder: the first free number is used,
    // and the rest of the name stays as it was.
    if (!MakeFileInFolder(output)) return 0;
    wxFileName first(output);
    FUZZ_CHECK(tsFileCommon::MakeNumberedFileName(first));
    FUZZ_CHECK(first.GetPath() == output.GetPath() && first.GetExt() == output.GetExt() &&
               first.HasExt() == output.HasExt());
    FUZZ_CHECK(first.GetName() == output.GetName() + "(1)");
    FUZZ_CHECK(!first.Exists(wxFILE_EXISTS_ANY));
    std::error_code error;
    if (std::filesystem::create_directory(std::string(first.GetFullPath().fn_str()), error)) {
        wxFileName second(output);
        FUZZ_CHECK(tsFileCommon::MakeNumberedFileName(second));
        FUZZ_CHECK(second.GetName() == output.GetName() + "(2)" && !second.Exists(wxFILE_EXISTS_ANY));
    }

    for (const auto& entry : std::filesystem::directory_iterator(g_folder)) std::filesystem::remove(entry.path());
    return 0;
}
