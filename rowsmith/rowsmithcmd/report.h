#ifndef ROWSMITH_CMD_REPORT_H
#define ROWSMITH_CMD_REPORT_H

#include "conversion.h"

#include <wx/log.h>
#include <wx/string.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What a conversion did, told after it: to people as a few lines of text
// (--verbose), to scripts as one JSON object (--report).

// The lines of text, each ending in a line feed.
std::string ReportText(const ConversionReport& report);

// The JSON object of the conversion of `inputPath`, on one line, with the
// `messages` the run logged.
std::string ReportJson(const wxString& inputPath, const ConversionReport& report,
                       const std::vector<std::string>& messages);

// One line of text on one file of a batch: what became of it.
std::string ReportLine(const wxString& inputPath, const ConversionReport& report);

// What a batch did with its inputs, in all.
struct BatchSummary {
    std::size_t inputs = 0;
    std::size_t converted = 0;
    std::size_t failed = 0;
    std::size_t stopped = 0;
    // Stopped by Ctrl+C (or SIGTERM, SIGHUP) before all were converted.
    bool interrupted = false;
    std::uint64_t inputBytes = 0;
    double seconds = 0;
};

// The last line of a batch's report: the summary and the `messages` logged
// about the run rather than about one of its files.
std::string SummaryJson(const BatchSummary& summary, const std::vector<std::string>& messages);

// A message as the report holds it: UTF-8 text without its final line breaks.
std::string MessageText(const wxString& message);

// While it lives, the errors and warnings logged are kept, as UTF-8 text
// without their final line breaks, for the report, and passed on to the
// log target that was active before, which it is again afterwards.
class KeptMessages : public wxLog {
public:
    KeptMessages();
    ~KeptMessages() override;
    KeptMessages(const KeptMessages&) = delete;
    KeptMessages& operator=(const KeptMessages&) = delete;

    const std::vector<std::string>& Texts() const { return m_texts; }

protected:
    void DoLogRecord(wxLogLevel level, const wxString& message, const wxLogRecordInfo& info) override;

private:
    wxLog* m_previous;
    std::vector<std::string> m_texts;
};

// While it is the log target (of a thread, or of the program), the
// messages logged are held, in order, for a batch to pass on where they
// belong: a file's together, after those of the files before it.
class HeldMessages : public wxLog {
public:
    // Passes the messages held and not passed on yet to `target`.
    void PassOn(wxLog& target);
    // The errors and warnings held, as MessageText gives them.
    const std::vector<std::string>& Texts() const { return m_texts; }

protected:
    void DoLogRecord(wxLogLevel level, const wxString& message, const wxLogRecordInfo& info) override;

private:
    struct Record {
        wxLogLevel level;
        wxString message;
        wxLogRecordInfo info;
    };
    std::vector<Record> m_records;
    std::size_t m_passedOn = 0;
    std::vector<std::string> m_texts;
};

#endif
