#ifndef ROWSMITH_CMD_SETTLEPATHS_H
#define ROWSMITH_CMD_SETTLEPATHS_H

#include "conversion.h"
#include "platform.h"

#include <wx/filename.h>
#include <wx/string.h>

#include <string_view>

class RunOutputs;

// Where the input, the output and the report of one file go, settled from
// what the command line gives, each refusal logged once; the same for a run
// of one file and for each file of a batch.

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
    // In a batch, the outputs its earlier files wrote: a file never replaces
    // one of them, it takes a numbered name instead.
    const RunOutputs* runOutputs = nullptr;
};

// How far a run got before converting.
enum class Stage { HelpShown, VersionShown, CommandLineError, PathError, OutOfMemory, Convert };

// The input must exist; the output is the input's name with ".json" beside
// it, or as the output parameter says; an input that is a stream of the
// program (standard input, /dev/fd/N) goes to standard output unless told
// otherwise. The output never replaces the input; an existing output is
// replaced with -o, else the new one is numbered. PathError (logged) or Convert.
Stage SettlePaths(Request& request);

// The report's file, when one is asked for, goes into a folder that exists
// and replaces neither the input nor the output it reports on, nor lands in
// the stream that carries the JSON. Checked against the paths that were
// settled, even when the others were not. PathError (logged) or Convert.
Stage SettleReportPath(Request& request);

// Whether `report` would land on the input or on the output of the request,
// however spelt.
bool ReportLandsOnFiles(const Request& request, const wxString& report);

// `path` made absolute and normalised, as `name`; false (logged) when a part
// of it the system gives cannot be read as a name.
bool AbsoluteName(wxString path, wxFileName& name);

// The native form of `path`, for the system's calls.
platform::NativePath Native(const wxString& path);

#ifndef _WIN32
// File names are bytes to the system. They are read as UTF-8 under every
// locale (cron, containers and LC_ALL=C set none), and text that is not UTF-8
// is refused: decoded any other way it would name another file. False
// (logged) for such text; `what` says where it came from.
bool DecodeName(std::string_view bytes, const wxString& what, wxString& text);
// `bytes` as text, each byte that is not part of valid UTF-8 shown as \xHH.
wxString ShownAsUtf8(std::string_view bytes);
#endif

#endif
