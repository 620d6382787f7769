// Rowsmithcmd: converts the one CSV file named on the command line into JSON.

#include "csvstore.h"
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

wxString inputPath;
wxString outputPath;
CSVStore store;
bool firstLineIsHeader = true;
bool keepDateTime = false;
bool compactJSON = false;
bool overwrite = false;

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

// Loads the input and writes the output; false when either failed (logged).
// A date that cannot be copied is reported, but the file is written all the same.
bool ConvertFile()
{
    if (!store.LoadCSVFile(inputPath, firstLineIsHeader)) {
        wxLogError("Failed to load CSV file:\n%s", inputPath);
        return false;
    }
    if (!store.SaveAsJSONFile(outputPath, wxString(), compactJSON ? -1 : 3)) {
        wxLogError("Error saving JSON file:\n%s", outputPath);
        return false;
    }
    if (keepDateTime && wxFileName::FileExists(outputPath)) tsFileCommon::CopyModificationTime(inputPath, outputPath);
    return true;
}

void ShowHelp(wxCmdLineParser& parser)
{
    parser.SetLogo(kVersionText + ", command line app\n" + kRightsNotice + "\n");
    parser.Usage();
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

    wxCmdLineParser parser;
    parser.SetCmdLine(argc, argv);
    parser.SetDesc(kCommandLine);
    int parsed;
    {
        wxLogNull quiet;
        parsed = parser.Parse(false);
    }
    if (parsed != 0 || parser.Found("h") || argc == 1) {
        ShowHelp(parser);
        // A command line that could not be understood is a failure, help asked for is not.
        return parsed > 0 ? 1 : 0;
    }
    if (parser.Found("v")) {
        std::puts(kVersionText.utf8_str());
        return 0;
    }

    wxFileName inputName;
    wxFileName outputName;
    if (parser.GetParamCount() >= 1) {
        inputName = wxFileName(parser.GetParam(0));
        inputName.Normalize(kPathFlags);
        if (!inputName.Exists(wxFILE_EXISTS_ANY)) {
            wxLogError("***Input file not found.\n%s\n", inputName.GetFullPath());
            return 1;
        }
        inputPath = inputName.GetFullPath();
        outputName = inputName;
        outputName.SetExt("json");
        outputName.Normalize(kPathFlags);
        outputPath = outputName.GetFullPath();
    }
    if (parser.GetParamCount() >= 2 && !parser.GetParam(1).empty()) {
        outputName = wxFileName(parser.GetParam(1));
        if (!outputName.HasExt()) outputName.SetExt("json");
        outputName.Normalize(kPathFlags);
        outputPath = outputName.GetFullPath();
    }
    if (inputPath.empty()) {
        wxLogError("***Input file name is required.\n");
        return 1;
    }
    if (!outputName.IsDirWritable()) {
        wxLogError("***Output folder is not writable.\n%s\n", outputPath);
        return 1;
    }

    firstLineIsHeader = !parser.Found("nh");
    keepDateTime = parser.Found("dt");
    compactJSON = parser.Found("cp");
    overwrite = parser.Found("o");
    if (!overwrite) {
        if (!tsFileCommon::MakeNumberedFileName(outputName)) {
            wxLogError("***Output filename already exists.\n%s\n", outputPath);
            return 1;
        }
        outputPath = outputName.GetFullPath();
    }

    const bool converted = ConvertFile();
    std::fputs("\n\n", stdout);
    return converted ? 0 : 1;
}
