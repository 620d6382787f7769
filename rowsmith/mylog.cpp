/*
 * Keeps the results that came with a logged message in m_results until the log is shown: a lone
 * message then lists them in its box, while several messages discard them.
 */
#include "mylog.h"

#include "logdialog.h"
#include "logmessagebox.h"
#include "resultsbox.h"

#include <utility>

void MyLogGui::DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info)
{
    AttachedResults results;
    // A record without results leaves the stored ones in place, so a later plain message does not
    // wipe them.
    if (results.ReadFrom(info)) m_results = results;
    wxLogGui::DoLogRecord(level, msg, info);
}

void MyLogGui::DoShowSingleLogMessage(const wxString& message, const wxString& title, int style)
{
    if (!m_results.text.empty()) {
        // std::exchange empties m_results before the box opens, so the next single message does
        // not list them again.
        ResultsBox box(nullptr, message, title, style, std::exchange(m_results, {}));
        box.ShowModal();
        return;
    }
    ShowLogMessageBox(nullptr, message, title, style);
}

void MyLogGui::DoShowMultipleLogMessages(const wxArrayString& messages, const wxArrayInt& severities,
                                         const wxArrayLong& times, const wxString& title, int style)
{
    // The results belong to one of the messages, which a list of messages
    // shows without them.
    m_results = {};
    LogDialog dialog(nullptr, messages, severities, times, title, style);
    dialog.ShowModal();
}
