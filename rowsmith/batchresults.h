#ifndef ROWSMITH_BATCHRESULTS_H
#define ROWSMITH_BATCHRESULTS_H

#include "conversion.h"

#include <wx/arrstr.h>
#include <wx/log.h>
#include <wx/string.h>

#include <vector>

// What became of one file of a batch run.
enum class FileOutcome {
    Converted,
    // The user answered No to the overwrite prompt.
    Skipped,
    // An error was logged for it.
    Failed,
    // Cancel came before it was done: nothing was written for it.
    Stopped,
};

struct FileResult {
    wxString inputPath;
    // The output as named before any number was added to it.
    wxString plannedOutput;
    FileOutcome outcome = FileOutcome::Failed;
    // What the conversion found: says something only for a converted file.
    ConversionReport report;
    // Why a file failed, where the run knows it before converting, as a note.
    wxString reason{};
};

// The outcome of a file handed to the conversion.
FileOutcome OutcomeOf(ConversionResult result);

// The results of a batch run in its order, a line per file: the file, what
// became of it, the rows written and what the user should know about it
// (ragged rows, renamed headers, a fallback decoding, a numbered name). The
// summary of the run carries them to the log target, which lists them.
class BatchResults {
public:
    explicit BatchResults(const wxString& outputFolder);

    void Add(const FileResult& result);
    int Converted() const { return m_converted; }
    // A header line, then a line per file; the cells separated by tabs.
    // Tabs and line breaks inside a cell are written as spaces.
    const wxString& Text() const { return m_text; }
    // Attaches the text and the output folder to the message `logger` logs.
    wxLogger& AttachTo(wxLogger& logger) const;

private:
    wxString m_outputFolder;
    wxString m_text;
    int m_converted = 0;
};

// The results attached to a logged message (BatchResults::AttachTo).
struct AttachedResults {
    wxString text;
    wxString outputFolder;

    // The results attached to `info`; false when it carries none.
    bool ReadFrom(const wxLogRecordInfo& info);
};

// The cells of a results text, the header line first.
std::vector<wxArrayString> ResultCells(const wxString& text);

#endif
