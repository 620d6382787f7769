#ifndef ROWSMITH_CMD_BATCH_H
#define ROWSMITH_CMD_BATCH_H

#include "conversion.h"
#include "settlepaths.h"

#include <wx/string.h>

#include <vector>

// What the command line asks of a batch: many inputs, each converted into
// one folder as a run of one file would convert it there.
struct BatchRequest {
    // The options, --verbose, the progress line and the report, for the run
    // and for each file; its paths are settled for each file in turn.
    Request run;
    // The command line asks for a batch (with --into).
    bool asked = false;
    // The folder the outputs go into.
    wxString intoParameter;
    // The inputs as given: files, folders (their CSV files), "-".
    std::vector<wxString> inputs;
    // A folder brings the CSV files of its subfolders too.
    bool recursive = false;
    // A file of more inputs, one a line ("-": standard input); with
    // `nulSeparated`, each ends in a NUL byte instead.
    wxString inputsFrom;
    bool nulSeparated = false;
};

// Converts every input of `batch`: a folder's CSV files in the order of
// their names, every file named once, each as the run of that one file
// into the folder would (its paths, options, messages, report object),
// after a failure on to the next. Files of up to a megabyte go side by side,
// one a thread, each kept apart from those its output might take the name
// of; a larger file, or a stream, goes alone on all threads. An output that
// an earlier file of the batch wrote is never replaced: the later file takes
// a numbered name. Messages, --verbose lines and report lines come file by
// file in that order; the report ends with a summary. The first Ctrl+C
// stops the batch after the files in hand, each written complete or not at
// all; those not started are reported as stopped. Converted when every
// input was converted; `reported` false when the report could not be written.
ConversionResult RunBatch(BatchRequest& batch, bool& reported);

#endif
