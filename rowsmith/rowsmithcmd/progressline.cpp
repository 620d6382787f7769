/*
 * Draws a conversion's progress on one terminal line, rewritten in place, with the speed averaged
 * since the object was made. Show decides whether a line is due and records its width, which Erase
 * then blanks. For its whole life the object is also the active log target: a record first erases
 * the line, then goes to the target that was active before.
 */
#include "progressline.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

constexpr auto kInterval = std::chrono::milliseconds(250);

// The wait of `seconds`, and for a wait the clock cannot count (infinity,
// centuries) one that never ends.
std::chrono::steady_clock::duration Wait(double seconds)
{
    using Clock = std::chrono::steady_clock;
    // Half the clock's span, which rounding to its ticks cannot carry past it.
    const double longest = std::chrono::duration<double>(Clock::duration::max()).count() / 2;
    // Negated so that NaN, which compares false, also gives the endless wait and never reaches the
    // cast.
    if (!(seconds < longest)) return Clock::duration::max();
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// "1:05", "1:02:03".
std::string Duration(double seconds)
{
    // Rounded before the form is chosen: 3599.6 becomes 3600 and prints as 1:00:00.
    const auto whole = static_cast<unsigned long>(seconds + 0.5);
    char text[32];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%lu:%02lu:%02lu", whole / 3600, whole / 60 % 60, whole % 60);
    else
        std::snprintf(text, sizeof text, "%lu:%02lu", whole / 60, whole % 60);
    return text;
}

} // namespace

ProgressLine::ProgressLine(std::FILE* terminal, double delay)
    : m_terminal(terminal),
      m_delay(Wait(delay)),
      m_previous(wxLog::GetActiveTarget())
{
    wxLog::SetActiveTarget(this);
}

ProgressLine::~ProgressLine()
{
    Erase();
    wxLog::SetActiveTarget(m_previous);
}

bool ProgressLine::Show(std::uint64_t done, std::uint64_t total)
{
    const Clock::time_point now = Clock::now();
    // After Erase the length is 0, so the next line need not wait out the interval. A total of 0
    // would be divided by below.
    if (now - m_start < m_delay || (m_shownLength != 0 && now - m_shown < kInterval) || total == 0) return true;
    const double seconds = std::chrono::duration<double>(now - m_start).count();
    const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
    // With 50 of 200 MB done in 10 s, the rate is 5 MB/s and the 150 MB remaining give "0:30
    // left". The subtraction is unsigned, so done must not exceed total.
    const std::string left = rate > 0 ? Duration(static_cast<double>(total - done) / rate) + " left" : "";
    char files[64] = "";
    if (m_files != 0) std::snprintf(files, sizeof files, "%zu/%zu files  ", m_filesDone, m_files);
    char line[160];
    const int length = std::snprintf(line, sizeof line, "%s%3d%%  %.1f MB/s  %s", files,
                                     static_cast<int>(static_cast<double>(done) * 100 / static_cast<double>(total)),
                                     rate / 1e6, left.c_str());
    // A shorter line than the one before is padded over it.
    std::fprintf(m_terminal, "\r%-*s", static_cast<int>(m_shownLength), line);
    std::fflush(m_terminal);
    // Stays at the widest line drawn since the last Erase, so that blanking leaves no tail behind.
    m_shownLength = std::max<std::size_t>(m_shownLength, static_cast<std::size_t>(length));
    m_shown = now;
    return true;
}

void ProgressLine::CountFiles(std::size_t done, std::size_t total)
{
    m_filesDone = done;
    m_files = total;
}

void ProgressLine::Erase()
{
    if (m_shownLength == 0) return;
    std::fprintf(m_terminal, "\r%*s\r", static_cast<int>(m_shownLength), "");
    std::fflush(m_terminal);
    m_shownLength = 0;
}

void ProgressLine::DoLogRecord(wxLogLevel level, const wxString& message, const wxLogRecordInfo& info)
{
    Erase();
    if (m_previous) m_previous->LogRecord(level, message, info);
}

double ProgressDelay()
{
    if (const char* given = std::getenv("ROWSMITH_PROGRESS_AFTER")) {
        char* end = nullptr;
        const double seconds = std::strtod(given, &end);
        // Refuses an empty value, trailing text such as "2s", negative numbers and NaN; these fall
        // back to one second.
        if (end != given && *end == '\0' && seconds >= 0) return seconds;
    }
    return 1;
}
