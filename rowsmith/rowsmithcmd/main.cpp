// Rowsmithcmd: converts the one CSV file named on the command line into JSON.

#include "conversion.h"
#include "platform.h"
#include "programidentity.h"
#include "progressline.h"
#include "report.h"
#include "rowsplitter.h"
#include "startup.h"
#include "textdecode.h"
#include "twxfilecommon.h"

#include <wx/app.h>
#include <wx/cmdline.h>
#include <wx/filename.h>
#include <wx/init.h>
#include <wx/log.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

const wxString kVersionText = identity::kConsoleVersionLine;
const wxString kRightsNotice = identity::kRightsNotice;

const wxCmdLineEntryDesc kCommandLine[] = {
    {wxCMD_LINE_SWITCH, "h", "help", "displays this help on the command line parameters", wxCMD_LINE_VAL_NONE, 0},
    {wxCMD_LINE_SWITCH, "V", "version", "displays the program's version", wxCMD_LINE_VAL_NONE, 0},
    {wxCMD_LINE_SWITCH, "v", "verbose", "after converting, tell what was done on standard error", wxCMD_LINE_VAL_NONE, 0},
    {wxCMD_LINE_SWITCH, "nh", "noheader", "First line in CSV is NOT a header line", wxCMD_LINE_VAL_NONE, 0},
    {wxCMD_LINE_SWITCH, "dt", "datetime", "Keep input file 'last modified' date and time", wxCMD_LINE_VAL_NONE, 0},
    {wxCMD_LINE_SWITCH, "cp", "compact", "output a compact JSON file with no pretty-print indenting", wxCMD_LINE_VAL_NONE, 0},
    {wxCMD_LINE_SWITCH, "o", "o", "overwrite any existing files", wxCMD_LINE_VAL_NONE, 0},
    {wxCMD_LINE_OPTION, nullptr, "separator",
     "field separator: , (default) ; | tab, any other ASCII punctuation character, or auto (detected)",
     wxCMD_LINE_VAL_STRING, 0},
    {wxCMD_LINE_OPTION, nullptr, "encoding",
     "read the input in this encoding, whatever its first bytes: utf-8, utf-16le, utf-16be, utf-32le, utf-32be, "
     "windows-1252, iso-8859-1, iso-8859-15, or another name iconv knows",
     wxCMD_LINE_VAL_STRING, 0},
    {wxCMD_LINE_SWITCH, nullptr, "lines", "write JSON Lines: each row compact on a line of its own",
     wxCMD_LINE_VAL_NONE, 0},
    {wxCMD_LINE_SWITCH, nullptr, "keep-order", "members of a row in the header's order, not sorted by name",
     wxCMD_LINE_VAL_NONE, 0},
    {wxCMD_LINE_OPTION, nullptr, "typing",
     "standard (default), exact (a number only when its JSON text is the field as it stands), or text (no numbers)",
     wxCMD_LINE_VAL_STRING, 0},
    {wxCMD_LINE_OPTION, nullptr, "empty", "an empty field is text (default, \"\") or null", wxCMD_LINE_VAL_STRING, 0},
    {wxCMD_LINE_SWITCH, nullptr, "no-bom", "no UTF-8 byte-order mark at the start of the output", wxCMD_LINE_VAL_NONE, 0},
    {wxCMD_LINE_OPTION, nullptr, "report",
     "write what was done as one JSON object to this file (- for standard error)", wxCMD_LINE_VAL_STRING, 0},
    {wxCMD_LINE_SWITCH, nullptr, "no-progress", "show no progress line on a terminal", wxCMD_LINE_VAL_NONE, 0},
    {wxCMD_LINE_SWITCH, nullptr, "sync", "put the output on the disk before it takes its name", wxCMD_LINE_VAL_NONE, 0},
    {wxCMD_LINE_OPTION, nullptr, "threads", "convert on this many threads, 1 to 1024 (default: the CPUs this run may use)",
     wxCMD_LINE_VAL_NUMBER, 0},
    // "-" stands for standard input, and for standard output.
    {wxCMD_LINE_PARAM, nullptr, nullptr, "input file or -", wxCMD_LINE_VAL_STRING, wxCMD_LINE_PARAM_OPTIONAL},
    {wxCMD_LINE_PARAM, nullptr, nullptr, "output file or -", wxCMD_LINE_VAL_STRING, wxCMD_LINE_PARAM_OPTIONAL},
    wxCMD_LINE_DESC_END};

constexpr int kPathFlags = wxPATH_NORM_DOTS | wxPATH_NORM_TILDE | wxPATH_NORM_ABSOLUTE | wxPATH_NORM_LONG;

// What the command line asks for.
struct Request {
    wxString inputParameter;
    wxString outputParameter;
    ConversionOptions options;
    bool verbose = false;
    // A line on standard error shows how far a long conversion is, when that is a terminal.
    bool progress = true;
    // Where the report goes: empty for nowhere, "-" for standard error.
    wxString reportParameter;
    // Settled from the parameters by SettlePaths.
    wxString inputPath;
    wxString outputPath;
    // The name the output takes unless another run takes it first: the
    // first free numbered name when nothing may be replaced.
    wxString outputTakes;
    // The JSON goes to standard output, which then carries nothing else.
    bool toStandardOutput = false;
    // Settled by SettleReportPath.
    wxString reportPath;
};

// How far a run got before converting.
enum class Stage { HelpShown, VersionShown, CommandLineError, PathError, OutOfMemory, Convert };

#ifdef _WIN32
// Windows gives the arguments, and takes file names, in UTF-16: nothing is
// decoded, and the toolkit settles paths with the system's own calls.
bool DecodeArguments(int argc, wchar_t** argv, std::vector<wxString>& arguments)
{
    arguments.assign(argv, argv + argc);
    return true;
}

// The toolkit finds the long form of a name the system gives none for with
// a directory search, which reads * ? < > " as wildcards: x?.csv would name
// xa.csv. Windows allows none of them in a name, so such a path is kept as
// typed, and names nothing.
bool AbsoluteName(const wxString& path, wxFileName& name)
{
    const bool hasWildcards = path.find_first_of("*?<>\"") != wxString::npos;
    name = wxFileName(path);
    name.Normalize(hasWildcards ? kPathFlags & ~wxPATH_NORM_LONG : kPathFlags);
    return true;
}
#else
// `bytes` as text, each byte that is not part of valid UTF-8 shown as \xHH.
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

// File names are bytes to the system. They are read as UTF-8 under every
// locale (cron, containers and LC_ALL=C set none), and text that is not UTF-8
// is refused: decoded any other way it would name another file. False
// (logged) for such text; `what` says where it came from.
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

// The arguments after the program's name, as text.
bool DecodeArguments(int argc, char** argv, std::vector<wxString>& arguments)
{
    arguments.assign(1, wxString::FromUTF8(argv[0]));
    for (int i = 1; i < argc; ++i)
        if (!DecodeName(argv[i], "Argument", arguments.emplace_back())) return false;
    return true;
}
#endif

// The value of the option `name` into `value` when it is one of `names`,
// as the value in `values` at the same place. False (logged, with the
// valid names) for any other value.
template <class Value, std::size_t count>
bool SettleChoice(const wxCmdLineParser& parser, const char* name, const char* const (&names)[count],
                  const Value (&values)[count], Value& value)
{
    wxString given;
    if (!parser.Found(name, &given)) return true;
    wxString valid;
    for (std::size_t i = 0; i < count; ++i) {
        if (given == names[i]) {
            value = values[i];
            return true;
        }
        valid += (i == 0 ? "" : ", ") + wxString(names[i]);
    }
    wxLogError("***Invalid --%s value.\n%s\nValid values: %s.\n", name, tsFileCommon::Shown(given), valid);
    return false;
}

// The options that take a value, from the command line into `options`.
// False (logged) for a value that is not valid.
bool SettleOptionValues(const wxCmdLineParser& parser, ConversionOptions& options)
{
    wxString given;
    if (parser.Found("separator", &given) && !SeparatorNamed(given.utf8_string(), options.separator)) {
        wxLogError("***Invalid --separator value.\n%s\nValid values: auto, tab, or one ASCII punctuation "
                   "character other than \", such as , ; |.\n",
                   tsFileCommon::Shown(given));
        return false;
    }
    NamedEncoding encoding;
    if (parser.Found("encoding", &options.encoding) && !FindEncoding(options.encoding.utf8_string(), encoding)) {
        wxString valid;
        for (const char* name : kBuiltInEncodings) valid += wxString(name) + ", ";
#ifdef _WIN32
        valid.RemoveLast(2);
#else
        valid += "or another name that iconv knows (iconv -l)";
#endif
        wxLogError("***Unknown --encoding value.\n%s\nValid values: %s.\n", tsFileCommon::Shown(options.encoding), valid);
        return false;
    }
    long threads = 0;
    if (parser.Found("threads", &threads) && (threads < 1 || threads > 1024)) {
        wxLogError("***Invalid --threads value.\n%ld\nValid values: 1 to 1024.\n", threads);
        return false;
    }
    options.threads = static_cast<unsigned>(threads);
    static const char* const typingNames[] = {"standard", "exact", "text"};
    static const Typing typings[] = {Typing::Standard, Typing::Exact, Typing::Text};
    static const char* const emptyNames[] = {"text", "null"};
    static const bool emptyAsNull[] = {false, true};
    return SettleChoice(parser, "typing", typingNames, typings, options.typing) &&
           SettleChoice(parser, "empty", emptyNames, emptyAsNull, options.emptyAsNull);
}

// Reads the command line into `request`, or shows the help: when asked for,
// when nothing is given, and when the command line cannot be understood.
Stage ParseCommandLine(const std::vector<wxString>& arguments, Request& request)
{
    std::vector<wxChar*> argv;
    for (const wxString& argument : arguments) argv.push_back(const_cast<wxChar*>(argument.wc_str()));
    argv.push_back(nullptr);
    wxCmdLineParser parser;
    parser.SetCmdLine(static_cast<int>(arguments.size()), argv.data());
    parser.SetDesc(kCommandLine);
    int parsed;
    {
        wxLogNull quiet;
        parsed = parser.Parse(false);
    }
    if (parsed != 0 || parser.Found("h") || arguments.size() == 1) {
        parser.SetLogo(kVersionText + ", command line app\n" + kRightsNotice + "\n");
        parser.Usage();
        return parsed > 0 ? Stage::CommandLineError : Stage::HelpShown;
    }
    if (parser.Found("V")) {
        std::puts(kVersionText.utf8_str());
        return Stage::VersionShown;
    }
    if (parser.GetParamCount() >= 1) request.inputParameter = parser.GetParam(0);
    if (parser.GetParamCount() >= 2) request.outputParameter = parser.GetParam(1);
    request.options.firstLineIsHeader = !parser.Found("nh");
    request.options.keepDateTime = parser.Found("dt");
    request.options.compactJSON = parser.Found("cp");
    request.options.overwrite = parser.Found("o");
    request.options.jsonLines = parser.Found("lines");
    request.options.keepOrder = parser.Found("keep-order");
    request.verbose = parser.Found("v");
    request.progress = !parser.Found("no-progress");
    parser.Found("report", &request.reportParameter);
    request.options.byteOrderMark = !parser.Found("no-bom");
    request.options.sync = parser.Found("sync");
    return SettleOptionValues(parser, request.options) ? Stage::Convert : Stage::CommandLineError;
}

#ifndef _WIN32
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

// The native form of `path`, for the system's calls.
platform::NativePath Native(const wxString& path)
{
    return platform::NativePath(path.fn_str());
}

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


// Whether `report` would land on the input or on the output of the run,
// however spelt: then writing it would replace or add to what it reports on.
bool ReportLandsOnFiles(const Request& request, const wxString& report)
{
    for (const wxString* path : {&request.inputPath, &request.outputPath, &request.outputTakes})
        if (!path->empty() && (report == *path || platform::IsSameDestination(Native(report), Native(*path))))
            return true;
    return false;
}

// The report's file, when one is asked for, goes into a folder that exists,
// checked before converting so that a script learns of a mistyped folder
// without waiting for the conversion; and it replaces neither the input nor
// the output it reports on, nor lands in the stream that carries the JSON.
// Checked against the paths that were settled, even when the others were not.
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

// The input must exist; the output is the input's name with ".json" beside
// it, or as the output parameter says; an input that is a stream of the
// program (standard input, /dev/fd/N) goes to standard output unless told
// otherwise. The output never replaces the input; an existing output is
// replaced with -o, else the new one is numbered.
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
    if (!options.overwrite && !tsFileCommon::MakeNumberedFileName(numbered)) {
        wxLogError("***Output filename already exists.\n%s\n", shownOutput);
        return Stage::PathError;
    }
    request.outputTakes = numbered.GetFullPath();
    return Stage::Convert;
}

// Converts as the request says, with a progress line when standard error is
// a terminal, and the JSON is not shown on one, where the line would be
// drawn into it.
ConversionReport Convert(const Request& request)
{
    if (!request.progress || !platform::IsTerminal(stderr) || (request.toStandardOutput && platform::IsTerminal(stdout)))
        return tsConversion::ConvertFile(request.inputPath, request.outputPath, request.options);
    ProgressLine line(stderr, ProgressDelay());
    return tsConversion::ConvertFile(request.inputPath, request.outputPath, request.options,
                                     [&line](std::uint64_t done, std::uint64_t total) { return line.Show(done, total); });
}

// Writes `text` on standard error, which a script reads the report from:
// a stream that is closed or full fails the run rather than lose it.
bool WriteToStandardError(const std::string& text)
{
    const bool written = !platform::IsClosedDescriptor(Native(platform::kStandardError)) &&
                         std::fputs(text.c_str(), stderr) >= 0 && std::fflush(stderr) == 0;
    if (!written) wxLogError("***Report file could not be written.\n-\n");
    return written;
}

// Writes `text` to the report's file as the request says, complete or not
// at all; true when it was written (or none was asked for). A failure is
// logged. `written` is the file the conversion wrote, if any.
bool WriteReport(const Request& request, const wxString& written, const std::string& text)
{
    if (request.reportPath.empty()) return true;
    if (request.reportPath == "-") return WriteToStandardError(text);
    const wxString shown = tsFileCommon::Shown(request.reportPath);
    // The output took its name only at its end: another run may have taken the one foreseen.
    if (!written.empty() && platform::IsSameDestination(Native(request.reportPath), Native(written))) {
        wxLogError("***Report file would overwrite the input or the output file.\n%s\n", shown);
        return false;
    }
    platform::ReplacingFile file;
    if (file.Open(Native(request.reportPath)) && file.Write(text.data(), text.size()) && file.Commit()) return true;
    wxLogError("***Report file could not be written.\n%s%s\n", shown, tsFileCommon::ReasonLine(file.Error()));
    return false;
}

// Tells what the run did, as the request asks: the text on standard error
// after a conversion, the JSON object after any run whose paths were looked
// at, with the messages logged. False when the report could not be written.
bool Report(const Request& request, const ConversionReport& report, const KeptMessages& messages)
{
    if (request.verbose && report.result == ConversionResult::Converted)
        std::fputs(ReportText(report).c_str(), stderr);
    const wxString& input = request.inputPath.empty() ? request.inputParameter : request.inputPath;
    return WriteReport(request, report.outputPath, ReportJson(input, report, messages.Texts()));
}

// 0 after a conversion whose report, when asked for, was written, and when
// the help or the version was asked for; 1 for every failure.
int ExitStatus(Stage stage, ConversionResult result, bool reported)
{
    switch (stage) {
    case Stage::HelpShown:
    case Stage::VersionShown:
        return 0;
    case Stage::CommandLineError:
    case Stage::PathError:
    case Stage::OutOfMemory:
        return 1;
    case Stage::Convert:
        break;
    }
    return result == ConversionResult::Converted && reported ? 0 : 1;
}

} // namespace

#ifdef _WIN32
// Some builds of MinGW-w64's C runtime expand * and ? in the arguments into
// the names that match them by default; Windows' own console programs never
// do. Set here so that a name reaches the program as typed with any of them.
extern "C" {
int _dowildcard = 0;
}

// Windows hands main() its arguments in the ANSI code page, which cannot
// hold every file name (and turns the others into ones that match other
// files); wmain() gets them as they were given.
int wmain(int argc, wchar_t** argv)
#else
int main(int argc, char** argv)
#endif
{
    // The toolkit's libraries have made their static objects.
    EndStartUpWatch();
    wxApp::CheckBuildOptions(WX_BUILD_OPTIONS_SIGNATURE, "program");
    // Before any file is opened, so that none takes the place of a closed stream.
    platform::GuardStandardStreams();
    // First, before any thread starts: an interrupted run leaves no temporary file.
    platform::RemoveTemporaryFilesOnSignals();
    Stage stage = Stage::CommandLineError;
    ConversionResult result = ConversionResult::Failed;
    bool reported = false;
    // Given back when memory runs out, so that there is room to say so.
    std::unique_ptr<char[]> reserve(new (std::nothrow) char[1 << 16]);
    // Made in the try, which its own start-up can run out of memory in, and
    // kept past it for the message.
    std::optional<wxInitializer> initializer;
    // The conversion guards its own allocations; this guards those around
    // it (the toolkit's start-up, the arguments, the paths), which fail the
    // same way.
    try {
        // The arguments are decoded below, not by the toolkit in the locale's encoding.
        initializer.emplace();
        if (!initializer->IsOk()) {
            std::fputs("Failed to initialize the wxWidgets library, aborting.", stderr);
            return -1;
        }
        // Names reach the system as the UTF-8 bytes they were read from (see DecodeName).
        wxConvFileName = &wxConvUTF8;
        // Messages go on to standard error as before, and into the report.
        KeptMessages messages;
        Request request;
        std::vector<wxString> arguments;
        if (DecodeArguments(argc, argv, arguments)) stage = ParseCommandLine(arguments, request);
        if (stage == Stage::Convert) {
            stage = SettlePaths(request);
            // Settled also when the paths were not, so that a report says why the run failed.
            const Stage reportStage = SettleReportPath(request);
            if (stage == Stage::Convert) stage = reportStage;
        }
        if (stage == Stage::Convert) {
            const ConversionReport report = Convert(request);
            result = report.result;
            if (!request.toStandardOutput) std::fputs("\n\n", stdout);
            reported = Report(request, report, messages);
        } else if (stage == Stage::PathError) {
            Report(request, ConversionReport{}, messages);
        }
    } catch (const std::exception&) {
        // std::bad_alloc, or what the toolkit made of one it met: its command
        // line parser, given no memory, goes on to make a string of the null
        // pointer it got, std::logic_error.
        reserve.reset();
        tsFileCommon::OutOfMemoryMessage();
        stage = Stage::OutOfMemory;
    }
    return ExitStatus(stage, result, reported);
}
