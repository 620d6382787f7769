#ifndef ROWSMITH_CMD_REPORT_H
#define ROWSMITH_CMD_REPORT_H

#include "conversion.h"

#include <wx/log.h>
#include <wx/string.h>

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

#endif
