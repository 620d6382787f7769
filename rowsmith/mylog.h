#ifndef ROWSMITH_MYLOG_H
#define ROWSMITH_MYLOG_H

#include "batchresults.h"

#include <wx/log.h>

// The desktop program's log target. A single error comes in a box with Copy
// and OK, so the user can paste the message (a path, usually) elsewhere;
// the summary of a batch run, which carries the results of its files, in a
// box that lists them (ResultsBox); any other single message in a box with
// OK (LogMessageBox). Several messages at once come in a LogDialog, laid
// out as the toolkit's log dialog.
class MyLogGui : public wxLogGui {
protected:
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info) override;
    void DoShowSingleLogMessage(const wxString& message, const wxString& title, int style) override;
    void DoShowMultipleLogMessages(const wxArrayString& messages, const wxArrayInt& severities,
                                   const wxArrayLong& times, const wxString& title, int style) override;

private:
    // The results attached to a message waiting to be shown; empty when none is.
    AttachedResults m_results;
};

#endif
