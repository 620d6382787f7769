/*
 * Turns the outcome of a conversion into what the user or a script reads: a text of several lines,
 * a JSON object, a single line for each input, and the summary of a batch. The small helpers
 * choose the wording, with one set of phrases for people and one of fixed words for JSON. Two log
 * targets collect the messages that go into the JSON: KeptMessages passes each record on at once,
 * while HeldMessages stores them until PassOn replays them into a target. Both keep texts of
 * warnings and errors only.
 */
#include "report.h"

#include "rowsplitter.h"
#include "twxfilecommon.h"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace {

// Megabytes of input a second; 0 when no time could be measured.
double MegabytesPerSecond(const ConversionReport& report)
{
    // Counts a megabyte as 1,000,000 bytes: 50,000,000 bytes in 2 s give 25.
    return report.seconds > 0 ? static_cast<double>(report.inputBytes) / 1e6 / report.seconds : 0;
}

// The format must take exactly one double, since snprintf cannot check it here; a result over 63
// characters is cut.
std::string Printed(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// "2 (line 7)", "7 (lines 2, 3, 4, 5, 6, ...)".
std::string RaggedText(const RaggedRows& ragged)
{
    // The count covers all such rows, while firstLines may hold fewer; singular or plural follows
    // the lines listed, not the count.
    std::string text = std::to_string(ragged.count) + (ragged.firstLines.size() == 1 ? " (line " : " (lines ");
    for (std::size_t i = 0; i < ragged.firstLines.size(); ++i)
        text += (i ? ", " : "") + std::to_string(ragged.firstLines[i]);
    // A count of 7 with five lines kept ends in ", ...)"; a count of 1 with its one line ends in
    // ")".
    return text + (ragged.count > ragged.firstLines.size() ? ", ...)" : ")");
}

// Adds why the encoding was chosen; plain UTF-8 needs no reason and gives the name alone.
std::string DecodingText(const ConversionReport& report)
{
    const std::string name = report.encoding.utf8_string();
    switch (report.decoding) {
    case Decoding::Mark:
        return name + ", by its byte-order mark";
    case Decoding::Fallback:
        return name + ", as the file is not UTF-8";
    case Decoding::Named:
        return name + ", as asked";
    case Decoding::Utf8:
        break;
    }
    return name;
}

// `"tab", detected`, or the comma and why detection fell back to it; empty
// when the separator was asked for.
std::string SeparatorText(const SeparatorChoice& choice)
{
    const std::string name = "\"" + SeparatorName(choice.separator) + "\"";
    switch (choice.how) {
    case SeparatorChoice::How::Detected:
        return name + ", detected";
    case SeparatorChoice::How::NoneConsistent:
        return name + ", as no separator was consistent in the first 64 KB";
    case SeparatorChoice::How::Tied:
        return name + ", as two or more fit the first 64 KB alike";
    case SeparatorChoice::How::FirstLineTooLong:
        return name + ", as the first line is longer than the 64 KB looked at";
    case SeparatorChoice::How::Asked:
        break;
    }
    return {};
}

// These words are values in the JSON report, so a changed word breaks scripts that compare them.
// The switch has no default, which lets a compiler warn when an enumerator is added without a
// word.
const char* SeparatorChoiceWord(SeparatorChoice::How how)
{
    switch (how) {
    case SeparatorChoice::How::Detected:
        return "detected";
    case SeparatorChoice::How::NoneConsistent:
        return "none_consistent";
    case SeparatorChoice::How::Tied:
        return "tied";
    case SeparatorChoice::How::FirstLineTooLong:
        return "first_line_too_long";
    case SeparatorChoice::How::Asked:
        break;
    }
    return "asked";
}

const char* DecodingWord(Decoding decoding)
{
    switch (decoding) {
    case Decoding::Mark:
        return "mark";
    case Decoding::Fallback:
        return "fallback";
    case Decoding::Named:
        return "named";
    case Decoding::Utf8:
        break;
    }
    return "utf-8";
}

const char* ResultWord(ConversionResult result)
{
    switch (result) {
    case ConversionResult::Converted:
        return "converted";
    case ConversionResult::Stopped:
        return "stopped";
    case ConversionResult::Failed:
        break;
    }
    return "failed";
}

nlohmann::ordered_json RaggedJson(const RaggedRows& ragged)
{
    // The library reads a list of pairs that each start with a string as an object, so this gives
    // {"count": ..., "first_lines": [...]}.
    return {{"count", ragged.count}, {"first_lines", ragged.firstLines}};
}

} // namespace

// Meant for a finished conversion: the result is not looked at, and "Written:" comes first
// whatever it is. The lines on short rows, long rows and renamed headers appear only when there is
// something to tell.
std::string ReportText(const ConversionReport& report)
{
    std::string text = "Written: " + tsFileCommon::Shown(report.outputPath).utf8_string() + "\n";
    text += "Rows: " + std::to_string(report.rows) + ", columns: " + std::to_string(report.columns) + "\n";
    if (report.shortRows.count) text += "Rows shorter than the header: " + RaggedText(report.shortRows) + "\n";
    if (report.longRows.count) text += "Rows longer than the header: " + RaggedText(report.longRows) + "\n";
    if (!report.renamedColumns.empty()) {
        text += "Headers renamed:";
        for (std::size_t i = 0; i < report.renamedColumns.size(); ++i) {
            const auto& [name, unique] = report.renamedColumns[i];
            // The first pair follows the colon after a space, later ones after a comma: "x" to
            // "y", "z" to "w".
            text += std::string(i ? ", \"" : " \"") + tsFileCommon::Shown(name).utf8_string() + "\" to \"" +
                    tsFileCommon::Shown(unique).utf8_string() + "\"";
        }
        text += "\n";
    }
    // Empty when the separator was asked for, and then the line is left out.
    if (const std::string separator = SeparatorText(report.separator); !separator.empty())
        text += "Separator: " + separator + "\n";
    text += "Decoding: " + DecodingText(report) + "\n";
    text += "Time: " + Printed("%.2f s, ", report.seconds) + Printed("%.1f MB/s", MegabytesPerSecond(report)) + "\n";
    return text;
}

// Also used for a run that failed before converting, with a default report: the output is then
// null if its path is empty, and the messages carry the reason. Names and paths go in as they are,
// where the text report passes them through Shown.
std::string ReportJson(const wxString& inputPath, const ConversionReport& report,
                       const std::vector<std::string>& messages)
{
    // What the conversion found is known only once it converted.
    const bool converted = report.result == ConversionResult::Converted;
    // Made an array from the start, so that no renamed columns are written as [] and not as null.
    nlohmann::ordered_json renamed = nlohmann::ordered_json::array();
    for (const auto& [name, unique] : report.renamedColumns)
        renamed.push_back({{"from", name.utf8_string()}, {"to", unique.utf8_string()}});
    // An ordered object writes its members in the order given here, where the library's plain one
    // sorts them by name.
    const nlohmann::ordered_json object{
        {"result", ResultWord(report.result)},
        {"input", inputPath.utf8_string()},
        {"output", report.outputPath.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(report.outputPath.utf8_string())},
        {"rows", report.rows},
        {"columns", report.columns},
        {"short_rows", RaggedJson(report.shortRows)},
        {"long_rows", RaggedJson(report.longRows)},
        {"renamed_columns", renamed},
        {"decoding", DecodingWord(report.decoding)},
        {"encoding", report.encoding.utf8_string()},
        {"input_bytes", report.inputBytes},
        {"seconds", report.seconds},
        {"mb_per_second", MegabytesPerSecond(report)},
        {"separator", converted ? nlohmann::ordered_json(SeparatorName(report.separator.separator)) : nullptr},
        {"separator_choice", converted ? nlohmann::ordered_json(SeparatorChoiceWord(report.separator.how)) : nullptr},
        {"messages", messages},
    };
    // An indent of -1 puts the object on one line, and false leaves non-ASCII characters as UTF-8.
    // With replace, bytes that are not valid UTF-8 become U+FFFD; the default handler would throw,
    // and main would report that as running out of memory.
    return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

// Remembers the target it displaces, so targets must be destroyed in the reverse order of their
// making. A ProgressLine made later sits in front of this one: a message erases the line, is kept
// here, and then goes on to the first target.
KeptMessages::KeptMessages() : m_previous(wxLog::GetActiveTarget())
{
    wxLog::SetActiveTarget(this);
}

KeptMessages::~KeptMessages()
{
    wxLog::SetActiveTarget(m_previous);
}

void KeptMessages::DoLogRecord(wxLogLevel level, const wxString& message, const wxLogRecordInfo& info)
{
    // In wxLog a lower level is more severe, so this keeps warnings and errors; other records are
    // passed on without being kept.
    if (level <= wxLOG_Warning) m_texts.push_back(MessageText(message));
    if (m_previous) m_previous->LogRecord(level, message, info);
}

// Drops the line ends that close a message, so "***Failed.\n-\n" becomes "***Failed.\n-"; those
// inside it stay.
std::string MessageText(const wxString& message)
{
    std::string text = message.utf8_string();
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// The position outlives the call, so a second call sends only the records added since the first.
// The target must not lead back to this object: each record replayed would add another, and the
// loop would not end.
void HeldMessages::PassOn(wxLog& target)
{
    for (; m_passedOn < m_records.size(); ++m_passedOn) {
        const Record& record = m_records[m_passedOn];
        target.LogRecord(record.level, record.message, record.info);
    }
}

void HeldMessages::DoLogRecord(wxLogLevel level, const wxString& message, const wxLogRecordInfo& info)
{
    // Every level is held, so that PassOn can replay the records complete and in order.
    m_records.push_back({level, message, info});
    if (level <= wxLOG_Warning) m_texts.push_back(MessageText(message));
}

// One line for each input, whatever the result: 3 rows of 2 columns give "Converted a.csv to
// a.json: 3 rows, 2 columns". The output path is read only after a conversion.
std::string ReportLine(const wxString& inputPath, const ConversionReport& report)
{
    const std::string input = tsFileCommon::Shown(inputPath).utf8_string();
    switch (report.result) {
    case ConversionResult::Converted:
        return "Converted " + input + " to " + tsFileCommon::Shown(report.outputPath).utf8_string() + ": " +
               std::to_string(report.rows) + " rows, " + std::to_string(report.columns) + " columns\n";
    case ConversionResult::Stopped:
        return "Stopped: " + input + "\n";
    case ConversionResult::Failed:
        break;
    }
    return "Failed: " + input + "\n";
}

// The counts sit inside a "summary" member, which the object of a single file does not have, so a
// reader can tell the two apart. The messages stand beside it, under the same name as in a file's
// object.
std::string SummaryJson(const BatchSummary& summary, const std::vector<std::string>& messages)
{
    const nlohmann::ordered_json object{
        {"summary",
         {{"inputs", summary.inputs},
          {"converted", summary.converted},
          {"failed", summary.failed},
          {"stopped", summary.stopped},
          {"interrupted", summary.interrupted},
          {"input_bytes", summary.inputBytes},
          {"seconds", summary.seconds}}},
        {"messages", messages},
    };
    // Written as ReportJson writes its object, so a report of many objects holds one on each line.
    return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}
