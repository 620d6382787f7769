#include "settlepaths.h"

#include "runoutputs.h"
#include "textdecode.h"
#include "twxfilecommon.h"

#include <wx/log.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int kPathFlags = wxPATH_NORM_DOTS | wxPATH_NORM_TILDE | wxPATH_NORM_ABSOLUTE | wxPATH_NORM_LONG;

#ifdef _WIN32
} // namespace

// The toolkit finds the long form of a name the system gives none for with
// a directory search, which reads * ? < > " as wildcards: x?.csv would name
// xa.csv. Windows allows none of them in a name, so such a path is kept as
// typed, and names nothing.
bool AbsoluteName(wxString path, wxFileName& name)
{
    const bool hasWildcards = path.find_first_of("*?<>\"") != wxString::npos;
    name = wxFileName(path);
    name.Normalize(hasWildcards ? kPathFlags & ~wxPATH_NORM_LONG : kPathFlags);
    return true;
}
#else
} // namespace

wxString ShownAsUtf8(std::string_view bytes)
{
    std::string shown;
    for (;;) {
        const std::size_t valid = FindInvalidUtf8(bytes.data(), bytes.size());
        shown.append(bytes.substr(0, valid));
        if (valid == bytes.size()) return wxString::FromUTF8(shown);
        char escaped[5];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(bytes[valid]));
        shown += escaped;
        bytes.remove_prefix(valid + 1);
    }
}

bool DecodeName(std::string_view bytes, const wxString& what, wxString& text)
{
    if (FindInvalidUtf8(bytes.data(), bytes.size()) != bytes.size()) {
        wxLogError("***%s is not valid UTF-8, the only encoding file names are read in.\n%s\n", what,
                   tsFileCommon::Shown(ShownAsUtf8(bytes)));
        return false;
    }
    text = wxString::FromUTF8(bytes.data(), bytes.size());
    return true;
}

// `path` made absolute and normalised, as `name`. The current folder and a
// leading "~" come from the system as bytes and are read as UTF-8 like the
// arguments: the toolkit would read them in the locale's encoding, and drop
// what it cannot read or take another home folder instead.
bool AbsoluteName(wxString path, wxFileName& name)
{
    const char* home = std::getenv("HOME");
    if ((path == "~" || path.StartsWith("~/")) && home && *home) {
        wxString homeFolder;
        if (!DecodeName(home, "The home folder's name", homeFolder)) return false;
        path = homeFolder + path.Mid(1);
    }
    wxString currentFolder;
    std::string bytes;
    if (!path.StartsWith("/") && platform::CurrentFolder(bytes) &&
        !DecodeName(bytes, "The current folder's name", currentFolder))
        return false;
    name = wxFileName(path);
    name.Normalize(kPathFlags & ~wxPATH_NORM_DOTS, currentFolder);
    // The toolkit folds ".." as text, which after a link names another
    // file than the system would; the folded path may show a link's target.
    wxString folded;
    if (!DecodeName(platform::FoldDots(platform::NativePath(name.GetFullPath().fn_str())), "The folder's name",
                    folded))
        return false;
    name = wxFileName(folded);
    return true;
}
#endif

namespace {

// Whether the system refuses the path of `name` for its length alone: then
// nothing is found there, though a file may be.
bool IsTooLong(const wxFileName& name)
{
    return platform::IsPathTooLong(platform::NativePath(name.GetFullPath().fn_str()));
}

// The descriptor of the program that writing to `name` goes through, or -1 for a file.
int OutputDescriptor(const wxFileName& name)
{
    return platform::OutputDescriptor(platform::NativePath(name.GetFullPath().fn_str()));
}

// The input named by the input parameter `given`: "-" stands for standard input.
bool InputNameFromParameter(const wxString& given, wxFileName& inputName)
{
    if (given != "-") return AbsoluteName(given, inputName);
    inputName = wxFileName(platform::kStandardInput);
    return true;
}

// The output named by the output parameter `given`: "-" and a descriptor of
// the program (/dev/stdout, /dev/fd/N) are written through as they stand; an
// existing folder (or any name that ends in a slash) takes the input's name
// with ".json" inside it; an existing device or pipe is written as it is;
// any other name gets ".json" when it has no extension. False (logged) when
// a folder is meant but none is there.
bool OutputNameFromParameter(const wxString& given, const wxFileName& inputName, wxFileName& outputName,
                             bool& intoExisting)
{
    if (given == "-") {
        outputName = wxFileName(platform::kStandardOutput);
        return true;
    }
    if (!AbsoluteName(given, outputName)) return false;
    if (OutputDescriptor(outputName) >= 0 || platform::IsClosedDescriptor(Native(outputName.GetFullPath()))) return true;
    const wxString path = outputName.GetFullPath();
    if (wxFileName::IsPathSeparator(given.Last()) || wxFileName::DirExists(path)) {
        if (!wxFileName::DirExists(path)) {
            wxLogError("***Output folder not found.\n%s\n", tsFileCommon::Shown(path));
            return false;
        }
        outputName = wxFileName(path, inputName.GetName(), "json");
        outputName.Normalize(kPathFlags);
        return true;
    }
    intoExisting = wxFileName::Exists(path, wxFILE_EXISTS_DEVICE | wxFILE_EXISTS_FIFO | wxFILE_EXISTS_SOCKET);
    if (!intoExisting && !outputName.HasExt()) outputName.SetExt("json");
    return true;
}


// A stream as the output: written where it stands, so -o, numbering and
// the checks of a folder do not apply; the input, a file or a stream that
// is one, is not appended to.
Stage SettleStreamOutput(Request& request)
{
    request.options.overwrite = true;
    if (platform::IsSameDestination(Native(request.inputPath), Native(request.outputPath))) {
        wxLogError("***Output file would overwrite the input file.\n%s\n", tsFileCommon::Shown(request.outputPath));
        return Stage::PathError;
    }
    request.outputTakes = request.outputPath;
    return Stage::Convert;
}

} // namespace

platform::NativePath Native(const wxString& path)
{
    return platform::NativePath(path.fn_str());
}

// Writing the report there would replace or add to what it reports on.
bool ReportLandsOnFiles(const Request& request, const wxString& report)
{
    for (const wxString* path : {&request.inputPath, &request.outputPath, &request.outputTakes})
        if (!path->empty() && (report == *path || platform::IsSameDestination(Native(report), Native(*path))))
            return true;
    return false;
}

// Checked before converting, so that a script learns of a mistyped folder
// without waiting for the conversion.
Stage SettleReportPath(Request& request)
{
    if (request.reportParameter.empty() || request.reportParameter == "-") {
        request.reportPath = request.reportParameter;
        return Stage::Convert;
    }
    wxFileName reportName;
    if (!AbsoluteName(request.reportParameter, reportName)) return Stage::PathError;
    const wxString path = reportName.GetFullPath();
    const wxString shown = tsFileCommon::Shown(path);
    if (platform::IsClosedDescriptor(Native(path))) {
        wxLogError("***Report file names a descriptor that is not open.\n%s\n", shown);
        return Stage::PathError;
    }
    const bool isFile = platform::NamedDescriptor(Native(path)) < 0;
    if (isFile && !wxFileName::DirExists(reportName.GetPath())) {
        wxLogError("***Report folder not found.\n%s\n",
                   tsFileCommon::Shown(reportName.GetPath(wxPATH_GET_VOLUME | wxPATH_GET_SEPARATOR)));
        return Stage::PathError;
    }
    if (isFile && wxFileName::DirExists(path)) {
        wxLogError("***Report file is a folder.\n%s\n", shown);
        return Stage::PathError;
    }
    if (isFile && platform::IsLinkOfAnotherUser(Native(path))) {
        wxLogError("***Report file is a link that another user owns.\n%s\n", shown);
        return Stage::PathError;
    }
    if (ReportLandsOnFiles(request, path)) {
        wxLogError("***Report file would overwrite the input or the output file.\n%s\n", shown);
        return Stage::PathError;
    }
    request.reportPath = path;
    return Stage::Convert;
}

Stage SettlePaths(Request& request)
{
    if (request.inputParameter.empty()) {
        wxLogError("***Input file name is required.\n");
        return Stage::PathError;
    }
    wxFileName inputName;
    if (!InputNameFromParameter(request.inputParameter, inputName)) return Stage::PathError;
    const wxString inputPath = inputName.GetFullPath();
    if (platform::IsClosedDescriptor(Native(inputPath))) {
        wxLogError("***Input file names a descriptor that is not open.\n%s\n", tsFileCommon::Shown(inputPath));
        return Stage::PathError;
    }
    const bool inputIsStream = platform::NamedDescriptor(Native(inputPath)) >= 0;
    if (!inputIsStream && !inputName.Exists(wxFILE_EXISTS_ANY)) {
        if (IsTooLong(inputName))
            wxLogError("***Input file's full path is longer than the system allows.\n%s\n",
                       tsFileCommon::Shown(inputPath));
        else
            wxLogError("***Input file not found.\n%s\n", tsFileCommon::Shown(inputPath));
        return Stage::PathError;
    }
    request.inputPath = inputPath;

    wxFileName outputName = inputName;
    outputName.SetExt("json");
    // A device or a pipe named as the output is written into, whatever -o says.
    bool intoExisting = false;
    const wxString outputParameter = request.outputParameter.empty() && inputIsStream ? "-" : request.outputParameter;
    if (!outputParameter.empty() && !OutputNameFromParameter(outputParameter, inputName, outputName, intoExisting))
        return Stage::PathError;
    const wxString outputPath = outputName.GetFullPath();
    const wxString shownOutput = tsFileCommon::Shown(outputPath);
    if (platform::IsClosedDescriptor(Native(outputPath))) {
        wxLogError("***Output file names a descriptor that is not open.\n%s\n", shownOutput);
        return Stage::PathError;
    }
    request.outputPath = outputPath;
    const int descriptor = OutputDescriptor(outputName);
    request.toStandardOutput = descriptor == 1;
    if (descriptor >= 0) return SettleStreamOutput(request);
    ConversionOptions& options = request.options;
    options.overwrite = options.overwrite || intoExisting;
    // An output an earlier file of the batch wrote is kept: this one is numbered beside it.
    if (request.runOutputs) {
        options.overwrite = options.overwrite && !request.runOutputs->Has(outputPath);
        options.firstNumber = request.runOutputs->FirstNumber(outputPath);
    }

    if (options.overwrite && tsFileCommon::IsSameFile(request.inputPath, request.outputPath)) {
        wxLogError("***Output file would overwrite the input file.\n%s\n", shownOutput);
        return Stage::PathError;
    }
    // As the system refuses such a link to a shell's ">", in a shared folder.
    if (options.overwrite && platform::IsLinkOfAnotherUser(Native(outputPath))) {
        wxLogError("***Output file is a link that another user owns.\n%s\n", shownOutput);
        return Stage::PathError;
    }
    // A file that may be written is written in place where its folder
    // cannot take a new file.
    intoExisting = intoExisting || (options.overwrite && outputName.FileExists() && outputName.IsFileWritable());
    if (!intoExisting && !wxFileName::DirExists(outputName.GetPath())) {
        if (IsTooLong(outputName))
            wxLogError("***Output file's full path is longer than the system allows.\n%s\n", shownOutput);
        else
            wxLogError("***Output folder not found.\n%s\n",
                       tsFileCommon::Shown(outputName.GetPath(wxPATH_GET_VOLUME | wxPATH_GET_SEPARATOR)));
        return Stage::PathError;
    }
    platform::SystemError refusal = 0;
    if (!intoExisting && !platform::CanMakeFileIn(platform::NativePath(outputName.GetPath().fn_str()), refusal)) {
        wxLogError("***Output folder is not writable.\n%s%s\n", shownOutput, tsFileCommon::ReasonLine(refusal));
        return Stage::PathError;
    }
    // The numbered name is taken only when the output is complete, as another
    // run may take this one meanwhile; here it is only checked that one is left.
    wxFileName numbered = outputName;
    if (!options.overwrite && !tsFileCommon::MakeNumberedFileName(numbered, options.firstNumber)) {
        wxLogError("***Output filename already exists.\n%s\n", shownOutput);
        return Stage::PathError;
    }
    request.outputTakes = numbered.GetFullPath();
    return Stage::Convert;
}
