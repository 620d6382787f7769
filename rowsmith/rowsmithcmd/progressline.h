#ifndef ROWSMITH_CMD_PROGRESSLINE_H
#define ROWSMITH_CMD_PROGRESSLINE_H

#include <wx/log.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>

// One line on a terminal that shows how far a conversion is: the percentage
// done, MB/s and the time left (and the files done, of a run of many). It appears once the conversion has run for
// `delay` seconds, is rewritten in place at most four times a second, and
// is erased before anything is logged and when it is destroyed. While it
// lives it is the log target, passing each message on to the one before.
// On the thread that converts only.
class ProgressLine : public wxLog {
public:
    ProgressLine(std::FILE* terminal, double delay);
    ~ProgressLine() override;
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // Hears how far the conversion is (a ProgressCallback; it never stops it).
    bool Show(std::uint64_t done, std::uint64_t total);
    // For a run of many files: the line starts with how many of them are done.
    void CountFiles(std::size_t done, std::size_t total);
    // Takes the line off the terminal, for other text; the next Show draws it again.
    void Erase();

protected:
    void DoLogRecord(wxLogLevel level, const wxString& message, const wxLogRecordInfo& info) override;

private:
    using Clock = std::chrono::steady_clock;

    std::FILE* m_terminal;
    Clock::duration m_delay;
    Clock::time_point m_start = Clock::now();
    Clock::time_point m_shown;
    // The characters on the line now; 0 when none is shown.
    std::size_t m_shownLength = 0;
    // Files done and in all, for a run of many; 0 in all for one file.
    std::size_t m_filesDone = 0;
    std::size_t m_files = 0;
    wxLog* m_previous;
};

// Seconds a conversion runs before its progress is shown:
// ROWSMITH_PROGRESS_AFTER when it is set to a number of them, else one; "inf"
// (or more seconds than a clock counts) for never.
double ProgressDelay();

#endif
