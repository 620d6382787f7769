/*
 * Builds a batch run's results as tab-separated text and carries them through the log system as
 * named string values. Add appends one line per file in call order and counts the converted ones,
 * AttachTo stores the text with a log message, ReadFrom fetches it from the log record, and
 * ResultCells splits it into cells again. Both ends rely on the same two keys and on tab and
 * newline as separators, so free text is cleaned before it enters a line.
 */
#include "batchresults.h"

#include "rowsplitter.h"

#include <wx/filename.h>

namespace {

const char* const textKey = "rowsmith.results";
const char* const folderKey = "rowsmith.outputFolder";

const char* OutcomeWord(FileOutcome outcome)
{
    switch (outcome) {
    case FileOutcome::Converted: return "converted";
    case FileOutcome::Skipped: return "skipped";
    case FileOutcome::Failed: return "failed";
    case FileOutcome::Stopped: return "stopped";
    }
    return "";
}

// "3 short rows (lines 4, 9, 12)"; "..." when more rows were found than lines kept.
wxString RaggedNote(const RaggedRows& rows, const char* kind)
{
    wxString note = wxString::Format("%llu %s row%s", static_cast<unsigned long long>(rows.count), kind,
                                     rows.count == 1 ? "" : "s");
    // Without kept line numbers the note is the bare count, such as "5 long rows".
    if (rows.firstLines.empty()) return note;
    note << (rows.firstLines.size() == 1 ? " (line " : " (lines ");
    for (size_t i = 0; i < rows.firstLines.size(); ++i)
        note << (i ? ", " : "") << static_cast<unsigned long long>(rows.firstLines[i]);
    if (rows.count > rows.firstLines.size()) note << ", ...";
    return note << ')';
}

wxString RenamedNote(const std::vector<std::pair<wxString, wxString>>& renamed)
{
    wxString note = renamed.size() == 1 ? "header renamed: " : "headers renamed: ";
    for (size_t i = 0; i < renamed.size(); ++i)
        note << (i ? ", " : "") << '"' << renamed[i].first << "\" to \"" << renamed[i].second << '"';
    return note;
}

// The separator detection took, and why when it fell back to the comma;
// empty when the separator was asked for.
wxString SeparatorNote(const SeparatorChoice& choice)
{
    const wxString name = '"' + wxString::FromUTF8(SeparatorName(choice.separator)) + '"';
    switch (choice.how) {
    case SeparatorChoice::How::Detected: return "separator detected: " + name;
    case SeparatorChoice::How::NoneConsistent: return "no consistent separator: read with " + name;
    case SeparatorChoice::How::Tied: return "separators fit alike: read with " + name;
    case SeparatorChoice::How::FirstLineTooLong: return "first line over 64 KB: read with " + name;
    // Asked leaves the switch for the empty return, which Notes takes as nothing to add.
    case SeparatorChoice::How::Asked: break;
    }
    return {};
}

// What the user should know about a converted file, "; " between the notes.
wxString Notes(const FileResult& result)
{
    const ConversionReport& report = result.report;
    wxString notes;
    const auto add = [&notes](const wxString& note) { notes << (notes.empty() ? "" : "; ") << note; };
    if (report.shortRows.count) add(RaggedNote(report.shortRows, "short"));
    if (report.longRows.count) add(RaggedNote(report.longRows, "long"));
    if (!report.renamedColumns.empty()) add(RenamedNote(report.renamedColumns));
    if (const wxString separator = SeparatorNote(report.separator); !separator.empty()) add(separator);
    if (report.decoding == Decoding::Fallback) add("not UTF-8: read as " + report.encoding);
    // The two paths differ once a number was added to the name; the note gives the file name
    // without its folder.
    if (report.outputPath != result.plannedOutput) add("written as " + wxFileName(report.outputPath).GetFullName());
    return notes;
}

// A cell keeps its line: a header name may hold a line break, a file name a tab.
wxString Cell(wxString text)
{
    // Each character is replaced singly, so "\r\n" becomes two spaces.
    for (const char* breaker : {"\t", "\r", "\n"}) text.Replace(breaker, " ");
    return text;
}

} // namespace

FileOutcome OutcomeOf(ConversionResult result)
{
    switch (result) {
    case ConversionResult::Converted: return FileOutcome::Converted;
    case ConversionResult::Stopped: return FileOutcome::Stopped;
    case ConversionResult::Failed: break;
    }
    return FileOutcome::Failed;
}

BatchResults::BatchResults(const wxString& outputFolder)
    : m_outputFolder(outputFolder),
      m_text("File\tResult\tRows\tNotes\n")
{
}

void BatchResults::Add(const FileResult& result)
{
    const bool converted = result.outcome == FileOutcome::Converted;
    if (converted) ++m_converted;
    // The cell stays empty rather than "0" unless the file was converted, since the report means
    // nothing otherwise.
    const wxString rows = converted ? wxString::Format("%llu", static_cast<unsigned long long>(result.report.rows))
                                    : wxString();
    // Four cells are written whatever the outcome, to match the header: a skipped file without a
    // reason still ends in two empty cells.
    m_text << Cell(result.inputPath) << '\t' << OutcomeWord(result.outcome) << '\t' << rows << '\t'
           << Cell(converted ? Notes(result) : result.reason) << '\n';
}

wxLogger& BatchResults::AttachTo(wxLogger& logger) const
{
    // Store returns the logger, so the caller can go on to log the message itself.
    return logger.Store(textKey, m_text).Store(folderKey, m_outputFolder);
}

bool AttachedResults::ReadFrom(const wxLogRecordInfo& info)
{
    // The text may already be filled when the folder is missing, so only the return value tells
    // whether both were found.
    return info.GetStrValue(textKey, &text) && info.GetStrValue(folderKey, &outputFolder);
}

std::vector<wxArrayString> ResultCells(const wxString& text)
{
    std::vector<wxArrayString> rows;
    // The '\0' turns off wxSplit's escape character, a backslash by default, which would otherwise
    // join a cell ending in a backslash to the next one. The text's final newline yields an empty
    // line, which is left out.
    for (const wxString& line : wxSplit(text, '\n', '\0'))
        if (!line.empty()) rows.push_back(wxSplit(line, '\t', '\0'));
    return rows;
}
