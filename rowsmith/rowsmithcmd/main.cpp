// Rowsmithcmd: converts the one CSV file named on the command line into JSON.

#include "conversion.h"
#include "programidentity.h"
#include "twxfilecommon.h"

#include <wx/app.h>
#include <wx/cmdline.h>
#include <wx/filename.h>
#include <wx/init.h>
#include <wx/log.h>

#include <cstdio>

namespace {

const wxString kVersionText = identity::kConsoleVersionLine;
const wxString kRightsNotice = identity::kRightsNotice;

const wxCmdLineEntryDesc kCommandLine[] = {
    {wxCMD_LINE_SWITCH, "h", "help", "displays this help on the command line parameters", wxCMD_LINE_VAL_NONE, 0},
    {wxCMD_LINE_SWITCH, "v", "version", "displays the program's version", wxCMD_LINE_VAL_NONE, 0},
    {wxCMD_LINE_SWITCH, "nh", "noheader", "First line in CSV is NOT a header line", wxCMD_LINE_VAL_NONE, 0},
    {wxCMD_LINE_SWITCH, "dt", "datetime", "Keep input file 'last modified' date and time", wxCMD_LINE_VAL_NONE, 0},
    {wxCMD_LINE_SWITCH, "cp", "compact", "output a compact JSON file with no pretty-print indenting", wxCMD_LINE_VAL_NONE, 0},
    {wxCMD_LINE_SWITCH, "o", "o", "overwrite any existing files", wxCMD_LINE_VAL_NONE, 0},
    {wxCMD_LINE_PARAM, nullptr, nullptr, "input file", wxCMD_LINE_VAL_STRING, wxCMD_LINE_PARAM_OPTIONAL},
    {wxCMD_LINE_PARAM, nullptr, nullptr, "output file", wxCMD_LINE_VAL_STRING, wxCMD_LINE_PARAM_OPTIONAL},
    wxCMD_LINE_DESC_END};

constexpr int kPathFlags = wxPATH_NORM_DOTS | wxPATH_NORM_TILDE | wxPATH_NORM_ABSOLUTE | wxPATH_NORM_LONG;

// What the command line asks for.
struct Request {
    wxString inputParameter;
    wxString outputParameter;
    ConversionOptions options;
    // Settled from the parameters by SettlePaths.
    wxString inputPath;
    wxString outputPath;
};

// How far a run got before converting.
enum class Stage { HelpShown, VersionShown, CommandLineError, PathError, Convert };

// Reads the command line into `request`, or shows the help: when asked for,
// when nothing is given, and when the command line cannot be understood.
Stage ParseCommandLine(int argc, char** argv, Request& request)
{
    wxCmdLineParser parser;
    parser.SetCmdLine(argc, argv);
    parser.SetDesc(kCommandLine);
    int parsed;
    {
        wxLogNull quiet;
        parsed = parser.Parse(false);
    }
    if (parsed != 0 || parser.Found("h") || argc == 1) {
        parser.SetLogo(kVersionText + ", command line app\n" + kRightsNotice + "\n");
        parser.Usage();
        return parsed > 0 ? Stage::CommandLineError : Stage::HelpShown;
    }
    if (parser.Found("v")) {
        std::puts(kVersionText.utf8_str());
        return Stage::VersionShown;
    }
    if (parser.GetParamCount() >= 1) request.inputParameter = parser.GetParam(0);
    if (parser.GetParamCount() >= 2) request.outputParameter = parser.GetParam(1);
    request.options.firstLineIsHeader = !parser.Found("nh");
    request.options.keepDateTime = parser.Found("dt");
    request.options.compactJSON = parser.Found("cp");
    request.options.overwrite = parser.Found("o");
    return Stage::Convert;
}

// The input must exist; the output is the input's name with ".json" beside
// it, or the output parameter (".json" added when it has no extension); an
// existing output gets a numbered name unless it is to be overwritten.
Stage SettlePaths(Request& request)
{
    if (request.inputParameter.empty()) {
        wxLogError("***Input file name is required.\n");
        return Stage::PathError;
    }
    wxFileName inputName(request.inputParameter);
    inputName.Normalize(kPathFlags);
    if (!inputName.Exists(wxFILE_EXISTS_ANY)) {
        wxLogError("***Input file not found.\n%s\n", inputName.GetFullPath());
        return Stage::PathError;
    }
    request.inputPath = inputName.GetFullPath();

    wxFileName outputName = inputName;
    outputName.SetExt("json");
    if (!request.outputParameter.empty()) {
        outputName = wxFileName(request.outputParameter);
        if (!outputName.HasExt()) outputName.SetExt("json");
    }
    outputName.Normalize(kPathFlags);
    request.outputPath = outputName.GetFullPath();
    if (!outputName.IsDirWritable()) {
        wxLogError("***Output folder is not writable.\n%s\n", request.outputPath);
        return Stage::PathError;
    }
    if (!request.options.overwrite) {
        if (!tsFileCommon::MakeNumberedFileName(outputName)) {
            wxLogError("***Output filename already exists.\n%s\n", request.outputPath);
            return Stage::PathError;
        }
        request.outputPath = outputName.GetFullPath();
    }
    return Stage::Convert;
}

// 0 after a conversion and when the help or the version was asked for, 1 for every failure.
int ExitStatus(Stage stage, ConversionResult result)
{
    switch (stage) {
    case Stage::HelpShown:
    case Stage::VersionShown:
        return 0;
    case Stage::CommandLineError:
    case Stage::PathError:
        return 1;
    case Stage::Convert:
        break;
    }
    return result == ConversionResult::Converted ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    wxApp::CheckBuildOptions(WX_BUILD_OPTIONS_SIGNATURE, "program");
    wxInitializer initializer(argc, argv);
    if (!initializer.IsOk()) {
        std::fputs("Failed to initialize the wxWidgets library, aborting.", stderr);
        return -1;
    }

    Request request;
    Stage stage = ParseCommandLine(argc, argv, request);
    if (stage == Stage::Convert) stage = SettlePaths(request);
    ConversionResult result = ConversionResult::Failed;
    if (stage == Stage::Convert) {
        result = tsConversion::ConvertFile(request.inputPath, request.outputPath, request.options);
        std::fputs("\n\n", stdout);
    }
    return ExitStatus(stage, result);
}
