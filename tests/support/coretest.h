#ifndef ROWSMITH_TESTS_CORETEST_H
#define ROWSMITH_TESTS_CORETEST_H

#include "support/tempdir.h"

#include <gtest/gtest.h>
#include <wx/log.h>
#include <wx/string.h>

#include <string>
#include <vector>

// Collects what is logged while it lives, instead of printing it.
class LogCapture : public wxLog {
public:
    LogCapture() : m_previous(wxLog::SetActiveTarget(this)) {}
    ~LogCapture() override { wxLog::SetActiveTarget(m_previous); }

    std::vector<std::string> errors;

protected:
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo&) override
    {
        if (level == wxLOG_Error) errors.push_back(msg.utf8_string());
    }

private:
    wxLog* m_previous;
};

#endif
