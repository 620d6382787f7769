// Rowsmithcmd: converts the one CSV file named on the command line into JSON.

#include "batch.h"
#include "conversion.h"
#include "platform.h"
#include "programidentity.h"
#include "progressline.h"
#include "report.h"
#include "rowsplitter.h"
#include "settlepaths.h"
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
     "windows-1252, iso-8859-1, iso-8859-15, "
#ifdef _WIN32
     "or a code page of the system's such as cp437, koi8-r, shift_jis, windows-1251",
#else
     "or another name iconv knows",
#endif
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
    {wxCMD_LINE_OPTION, nullptr, "into",
     "convert every input (files, folders' CSV files) into this folder: then the parameters are all inputs",
     wxCMD_LINE_VAL_STRING, 0},
    {wxCMD_LINE_SWITCH, nullptr, "recursive", "with --into, a folder brings its subfolders' CSV files too",
     wxCMD_LINE_VAL_NONE, 0},
    {wxCMD_LINE_OPTION, nullptr, "inputs-from", "with --into, more inputs from this file (- for standard input), one a line",
     wxCMD_LINE_VAL_STRING, 0},
    {wxCMD_LINE_SWITCH, "0", "null", "with --inputs-from, each input ends in a NUL byte, not a line end",
     wxCMD_LINE_VAL_NONE, 0},
    // The parameters follow, as the form of the command line has them (see ParseCommandLine).
    wxCMD_LINE_DESC_END};

// Whether the command line asks for a batch: --into comes before the
// parameters, if any, are marked off by "--".
bool IsBatch(const std::vector<wxString>& arguments)
{
    for (std::size_t i = 1; i < arguments.size() && arguments[i] != "--"; ++i)
        if (arguments[i] == "--into" || arguments[i].StartsWith("--into=")) return true;
    return false;
}

// Options of a batch, refused for one file. False (logged) when one is given.
bool RefuseBatchOptions(const wxCmdLineParser& parser)
{
    for (const char* name : {"recursive", "inputs-from", "null"}) {
        if (!parser.Found(name)) continue;
        wxLogError("***--%s goes with --into FOLDER only.\n", name);
        return false;
    }
    return true;
}


#ifdef _WIN32
// Windows gives the arguments, and takes file names, in UTF-16: nothing is
// decoded, and the toolkit settles paths with the system's own calls.
bool DecodeArguments(int argc, wchar_t** argv, std::vector<wxString>& arguments)
{
    arguments.assign(argv, argv + argc);
    return true;
}
#else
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
        valid += "or a code page such as cp437, koi8-r, shift_jis, windows-1251 (the system's code pages)";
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
Stage ParseCommandLine(const std::vector<wxString>& arguments, BatchRequest& batch)
{
    std::vector<wxChar*> argv;
    for (const wxString& argument : arguments) argv.push_back(const_cast<wxChar*>(argument.wc_str()));
    argv.push_back(nullptr);
    wxCmdLineParser parser;
    parser.SetCmdLine(static_cast<int>(arguments.size()), argv.data());
    parser.SetDesc(kCommandLine);
    const bool isBatch = IsBatch(arguments);
    if (isBatch) {
        parser.AddParam("input file, folder or -", wxCMD_LINE_VAL_STRING,
                        wxCMD_LINE_PARAM_OPTIONAL | wxCMD_LINE_PARAM_MULTIPLE);
    } else {
        // "-" stands for standard input, and for standard output.
        parser.AddParam("input file or -", wxCMD_LINE_VAL_STRING, wxCMD_LINE_PARAM_OPTIONAL);
        parser.AddParam("output file or -", wxCMD_LINE_VAL_STRING, wxCMD_LINE_PARAM_OPTIONAL);
    }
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
    Request& request = batch.run;
    batch.asked = isBatch;
    if (isBatch) {
        parser.Found("into", &batch.intoParameter);
        for (std::size_t i = 0; i < parser.GetParamCount(); ++i) batch.inputs.push_back(parser.GetParam(i));
        batch.recursive = parser.Found("recursive");
        parser.Found("inputs-from", &batch.inputsFrom);
        batch.nulSeparated = parser.Found("null");
    } else if (!RefuseBatchOptions(parser)) {
        return Stage::CommandLineError;
    }
    if (!isBatch && parser.GetParamCount() >= 1) request.inputParameter = parser.GetParam(0);
    if (!isBatch && parser.GetParamCount() >= 2) request.outputParameter = parser.GetParam(1);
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
        BatchRequest batch;
        Request& request = batch.run;
        std::vector<wxString> arguments;
        if (DecodeArguments(argc, argv, arguments)) stage = ParseCommandLine(arguments, batch);
        if (stage == Stage::Convert && batch.asked) {
            result = RunBatch(batch, reported);
        } else if (stage == Stage::Convert) {
            stage = SettlePaths(request);
            // Settled also when the paths were not, so that a report says why the run failed.
            const Stage reportStage = SettleReportPath(request);
            if (stage == Stage::Convert) stage = reportStage;
            if (stage == Stage::Convert) {
                const ConversionReport report = Convert(request);
                result = report.result;
                if (!request.toStandardOutput) std::fputs("\n\n", stdout);
                reported = Report(request, report, messages);
            } else if (stage == Stage::PathError) {
                Report(request, ConversionReport{}, messages);
            }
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
