#include "batch.h"

#include "folderwalk.h"
#include "orderedwork.h"
#include "platform.h"
#include "progressline.h"
#include "report.h"
#include "runoutputs.h"
#include "twxfilecommon.h"

#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/log.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// Files up to this size are converted one a thread, side by side; a
// larger one gains more from all threads than from company.
constexpr std::uint64_t kSmallInput = std::uint64_t{1} << 20;

// Folder entries read at a time while a folder's CSV files are listed.
constexpr std::size_t kFolderEntriesPerStep = 1024;

// While it lives, what the calling thread logs is held by `messages`.
class LogInto {
public:
    explicit LogInto(HeldMessages& messages) : m_previous(wxLog::SetActiveTarget(&messages)) {}
    ~LogInto() { wxLog::SetActiveTarget(m_previous); }
    LogInto(const LogInto&) = delete;
    LogInto& operator=(const LogInto&) = delete;

private:
    wxLog* m_previous;
};

// One file of the batch, from its paths to its report.
struct Job {
    Request request;
    // What was logged about the file, passed on in its turn.
    HeldMessages messages;
    ConversionReport report;
    // The file's size, for the progress line.
    std::uint64_t bytes = 0;
    // Its paths were settled: it is converted.
    bool settled = false;
    // Converted or given up; guarded by the pool's lock while in the pool.
    bool done = false;
    // Files of one stem may take each other's output names (see StemKey).
    std::string stem;
};

// Converts `job` as its request says, its messages held, on `threads` threads
// (0: as many as the run may use); `progress` may stop it.
void ConvertJob(Job& job, unsigned threads, const ProgressCallback& progress)
{
    Request& request = job.request;
    if (threads != 0) request.options.threads = threads;
    try {
        job.report = tsConversion::ConvertFile(request.inputPath, request.outputPath, request.options, progress);
    } catch (const std::exception&) {
        tsFileCommon::OutOfMemoryMessage();
        job.report = ConversionReport{};
    }
}

// Converts jobs on worker threads, one a thread, each with its messages
// held by the job.
class FilePool {
public:
    // `threads`: as many as the run may use (--threads, else ConversionThreads()).
    FilePool(const std::atomic<bool>& stop, unsigned threads) : m_stop(stop), m_threadCount(threads) {}
    ~FilePool()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_ending = true;
        }
        m_queued.notify_all();
        for (std::thread& thread : m_threads) thread.join();
    }
    FilePool(const FilePool&) = delete;
    FilePool& operator=(const FilePool&) = delete;

    // Converts `job` on a worker thread, or here when none can be started.
    void Convert(Job& job)
    {
        if (m_threads.empty()) Start();
        if (m_threads.empty()) {
            LogInto into(job.messages);
            ConvertJob(job, 1, [this](std::uint64_t, std::uint64_t) { return !m_stop; });
            job.done = true;
            return;
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_queue.push_back(&job);
        }
        m_queued.notify_one();
    }

    void WaitFor(const Job& job)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_finished.wait(lock, [&job] { return job.done; });
    }

    // Files in hand at once: a few a thread, so that a thread never waits for the next.
    std::size_t Window() const { return 2 * std::max<std::size_t>(m_threadCount, 1) + 2; }

private:
    void Start()
    {
        for (unsigned i = 0; i < m_threadCount; ++i) {
            try {
                m_threads.emplace_back([this] { Work(); });
            } catch (const std::system_error&) {
                break;
            }
        }
    }

    void Work()
    {
        for (;;) {
            Job* job;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_queued.wait(lock, [this] { return m_ending || !m_queue.empty(); });
                if (m_queue.empty()) return;
                job = m_queue.front();
                m_queue.pop_front();
            }
            wxLog::SetThreadActiveTarget(&job->messages);
            if (m_stop)
                job->report.result = ConversionResult::Stopped;
            else
                ConvertJob(*job, 1, [this](std::uint64_t, std::uint64_t) { return !m_stop; });
            wxLog::SetThreadActiveTarget(nullptr);
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                job->done = true;
            }
            m_finished.notify_all();
        }
    }

    const std::atomic<bool>& m_stop;
    const unsigned m_threadCount;
    std::mutex m_mutex;
    std::condition_variable m_queued;
    std::condition_variable m_finished;
    std::deque<Job*> m_queue;
    bool m_ending = false;
    std::vector<std::thread> m_threads;
};

// The report of a batch, a JSON object a line: written line by line to
// standard error, or into a file that takes its name only once complete.
class ReportLines {
public:
    // Opens the settled report path (empty: no report); false (logged) when it cannot be written.
    bool Open(const wxString& path)
    {
        m_path = path;
        if (path.empty()) return true;
        if (path == "-") {
            if (!platform::IsClosedDescriptor(Native(platform::kStandardError))) return true;
            wxLogError("***Report file could not be written.\n-\n");
            return false;
        }
        if (m_file.Open(Native(path))) return true;
        wxLogError("***Report file could not be written.\n%s%s\n", tsFileCommon::Shown(path),
                   tsFileCommon::ReasonLine(m_file.Error()));
        return false;
    }

    void Add(const std::string& line)
    {
        if (m_path.empty() || m_failed) return;
        if (m_path == "-")
            m_failed = std::fputs(line.c_str(), stderr) < 0 || std::fflush(stderr) != 0;
        else
            m_failed = !m_file.Write(line.data(), line.size());
    }

    // An output of the run took the name `written`: the report must not replace it.
    void Guard(const wxString& written)
    {
        if (!m_path.empty() && m_path != "-" && !written.empty())
            m_landsOnOutput = m_landsOnOutput || platform::IsSameDestination(Native(m_path), Native(written));
    }

    // Puts the report in place; false (logged) when it could not be written.
    bool Finish()
    {
        if (m_path.empty()) return true;
        const wxString shown = m_path == "-" ? wxString("-") : tsFileCommon::Shown(m_path);
        if (m_landsOnOutput) {
            wxLogError("***Report file would overwrite the input or the output file.\n%s\n", shown);
            return false;
        }
        if (!m_failed && (m_path == "-" || m_file.Commit())) return true;
        wxLogError("***Report file could not be written.\n%s%s\n", shown,
                   tsFileCommon::ReasonLine(m_path == "-" ? 0 : m_file.Error()));
        return false;
    }

private:
    wxString m_path;
    platform::ReplacingFile m_file;
    bool m_failed = false;
    bool m_landsOnOutput = false;
};

// The name part of `path` without the numbers a numbered name adds ("a(2)(1)"
// is "a"), in one case: files whose stems differ never take one output name.
std::string StemKey(const wxString& path)
{
    wxString stem = wxFileName(path).GetName();
    for (;;) {
        const size_t open = stem.rfind('(');
        if (open == wxString::npos || open == 0 || !stem.EndsWith(")") || open + 2 >= stem.size()) break;
        const wxString digits = stem.Mid(open + 1, stem.size() - open - 2);
        if (!digits.IsNumber()) break;
        stem.Truncate(open);
    }
    return stem.Lower().utf8_string();
}

// The size of the regular file `path`; false for anything else (a stream,
// a device, nothing).
bool RegularFileSize(const wxString& path, std::uint64_t& size)
{
    if (!wxFileName::FileExists(path)) return false;
    const wxULongLong bytes = wxFileName::GetSize(path);
    if (bytes == wxInvalidSize) return false;
    size = bytes.GetValue();
    return true;
}

class Batch {
public:
    Batch(BatchRequest& request, std::atomic<bool>& stop)
        : m_request(request), m_stop(stop), m_pool(stop, request.run.options.threads != 0 ? request.run.options.threads : ConversionThreads()),
          m_start(std::chrono::steady_clock::now())
    {
    }

    ConversionResult Run(bool& reported);

private:
    // Where messages held go on to: the progress line, when shown, else the
    // program's log target.
    wxLog& Target() { return m_line ? *m_line : *m_target; }
    bool SettleFolder();
    bool ListInputs();
    void AddInput(const wxString& given);
    bool ReadInputList();
    void Unlisted(const wxString& input, HeldMessages& messages);
    void TakeListed(std::string& entry);
    void SortInputs();
    void ConvertAll();
    void Convert(const std::string& input);
    void FinishOldest();
    void Finish(Job& job);
    void Tell(const wxString& input, const ConversionReport& report, const HeldMessages& messages);
    ProgressCallback ShowProgress(std::uint64_t before);

    BatchRequest& m_request;
    std::atomic<bool>& m_stop;
    wxLog* const m_target = wxLog::GetActiveTarget();
    // The messages about the run itself, for the summary.
    HeldMessages m_runMessages;
    wxString m_folder;
    // The inputs listed, as UTF-8 (a long list held in half the memory).
    std::vector<std::string> m_inputs;
    std::size_t m_next = 0;
    ReportLines m_report;
    RunOutputs m_outputs;
    FilePool m_pool;
    // Files in hand, oldest first: they are told in the order they came.
    std::deque<std::unique_ptr<Job>> m_inHand;
    std::unique_ptr<ProgressLine> m_line;
    std::uint64_t m_totalBytes = 0;
    std::uint64_t m_bytesDone = 0;
    BatchSummary m_summary;
    bool m_listFailed = false;
    std::chrono::steady_clock::time_point m_start;
};

// The folder of --into must exist and take new files. False (logged) else.
bool Batch::SettleFolder()
{
    wxFileName name;
    if (m_request.intoParameter.empty()) {
        wxLogError("***Output folder not found.\n\n");
        return false;
    }
    if (!AbsoluteName(m_request.intoParameter, name)) return false;
    const wxString path = name.GetFullPath();
    const wxString shown = tsFileCommon::Shown(path);
    if (!wxFileName::DirExists(path)) {
        if (wxFileName::Exists(path, wxFILE_EXISTS_ANY))
            wxLogError("***Output folder is a file.\n%s\n", shown);
        else
            wxLogError("***Output folder not found.\n%s\n", shown);
        return false;
    }
    platform::SystemError refusal = 0;
    if (!platform::CanMakeFileIn(Native(path), refusal)) {
        wxLogError("***Output folder is not writable.\n%s%s\n", shown, tsFileCommon::ReasonLine(refusal));
        return false;
    }
    m_folder = path;
    return true;
}

// An input that names no file to convert: told at once, as failed.
void Batch::Unlisted(const wxString& input, HeldMessages& messages)
{
    messages.PassOn(Target());
    ++m_summary.inputs;
    Tell(input, ConversionReport{}, messages);
}

void Batch::AddInput(const wxString& given)
{
    if (given == "-") {
        m_inputs.emplace_back("-");
        return;
    }
    HeldMessages messages;
    wxFileName name;
    bool named;
    {
        LogInto into(messages);
        named = AbsoluteName(given, name);
    }
    if (!named) return Unlisted(given, messages);
    const wxString path = name.GetFullPath();
    if (!wxFileName::DirExists(path)) {
        m_inputs.push_back(path.utf8_string());
        return;
    }
    FolderWalk walk(m_request.recursive);
    walk.Add(path);
    wxArrayString found;
    bool any = false;
    {
        LogInto into(messages);
        for (bool more = true; more;) {
            more = walk.Step(kFolderEntriesPerStep, found);
            any = any || !found.empty();
            for (const wxString& file : found) m_inputs.push_back(file.utf8_string());
            found.clear();
        }
        if (!any)
            wxLogError(m_request.recursive ? "***Folder holds no CSV files, nor do its subfolders.\n%s\n"
                                           : "***Folder holds no CSV files.\n%s\n",
                       tsFileCommon::Shown(path));
    }
    if (!any) return Unlisted(path, messages);
    messages.PassOn(Target());
}

// An entry of the input list, taken as a name; the entry is emptied.
void Batch::TakeListed(std::string& entry)
{
    if (entry.empty()) return;
    HeldMessages messages;
    wxString input;
    bool decoded;
    {
        LogInto into(messages);
#ifdef _WIN32
        input = wxString::FromUTF8(entry);
        decoded = !input.empty();
        if (!decoded) wxLogError("***Input name is not valid UTF-8, the only encoding file names are read in.\n");
#else
        decoded = DecodeName(entry, "Input name", input);
        if (!decoded) input = ShownAsUtf8(entry);
#endif
    }
    entry.clear();
    if (decoded) return AddInput(input);
    Unlisted(input, messages);
}

// The inputs of --inputs-from, one a line or each ending in a NUL byte.
// False (logged) when the list cannot be read.
bool Batch::ReadInputList()
{
    const wxString& given = m_request.inputsFrom;
    std::FILE* file = stdin;
    wxString shown = "-";
    if (given != "-") {
        LogInto into(m_runMessages);
        wxFileName name;
        if (!AbsoluteName(given, name)) return false;
        shown = tsFileCommon::Shown(name.GetFullPath());
        file = wxFopen(name.GetFullPath(), "rb");
        if (!file) {
            wxLogError("***Input list could not be read.\n%s%s\n", shown, tsFileCommon::ReasonLine(errno));
            return false;
        }
    }
    const char end = m_request.nulSeparated ? '\0' : '\n';
    std::string entry;
    char block[1 << 16];
    std::size_t read;
    while ((read = std::fread(block, 1, sizeof block, file)) > 0) {
        for (std::size_t i = 0; i < read; ++i) {
            if (block[i] == end)
                TakeListed(entry);
            else
                entry += block[i];
        }
    }
    const int error = std::ferror(file) ? errno : 0;
    TakeListed(entry);
    if (file != stdin) std::fclose(file);
    if (error == 0) return true;
    LogInto into(m_runMessages);
    wxLogError("***Input list could not be read.\n%s%s\n", shown, tsFileCommon::ReasonLine(error));
    return false;
}

// Sorted, as the desktop's list is, each file once: a file named twice is converted once.
void Batch::SortInputs()
{
    std::sort(m_inputs.begin(), m_inputs.end());
    const auto last = std::adjacent_find(m_inputs.begin(), m_inputs.end());
    if (last == m_inputs.end()) return;
    for (auto i = last; i + 1 < m_inputs.end(); ++i)
        if (i[0] == i[1] && (i + 2 == m_inputs.end() || i[1] != i[2]))
            wxLogWarning("***Input file named more than once, converted once.\n%s\n",
                         tsFileCommon::Shown(wxString::FromUTF8(*i)));
    m_inputs.erase(std::unique(m_inputs.begin(), m_inputs.end()), m_inputs.end());
}

bool Batch::ListInputs()
{
    for (const wxString& given : m_request.inputs) AddInput(given);
    if (!m_request.inputsFrom.empty() && !ReadInputList()) return false;
    LogInto into(m_runMessages);
    if (m_request.inputs.empty() && m_request.inputsFrom.empty()) {
        wxLogError("***Input file name is required.\n");
        return false;
    }
    SortInputs();
    m_summary.inputs += m_inputs.size();
    return true;
}

// Tells what became of `input`: its --verbose line, its report line.
void Batch::Tell(const wxString& input, const ConversionReport& report, const HeldMessages& messages)
{
    switch (report.result) {
    case ConversionResult::Converted:
        ++m_summary.converted;
        m_summary.inputBytes += report.inputBytes;
        break;
    case ConversionResult::Stopped:
        ++m_summary.stopped;
        break;
    case ConversionResult::Failed:
        ++m_summary.failed;
        break;
    }
    // A failure's messages may name only the output: this line names the input.
    if (m_request.run.verbose || report.result == ConversionResult::Failed) {
        if (m_line) m_line->Erase();
        std::fputs(ReportLine(input, report).c_str(), stderr);
    }
    m_report.Add(ReportJson(input, report, messages.Texts()));
}

ProgressCallback Batch::ShowProgress(std::uint64_t before)
{
    return [this, before](std::uint64_t done, std::uint64_t) {
        if (m_line) m_line->Show(before + done, m_totalBytes);
        return !m_stop;
    };
}

void Batch::Finish(Job& job)
{
    m_pool.WaitFor(job);
    job.messages.PassOn(Target());
    const Request& request = job.request;
    if (job.report.result == ConversionResult::Converted) {
        m_outputs.Add(request.outputPath, job.report.outputPath);
        m_report.Guard(job.report.outputPath);
    }
    Tell(request.inputPath.empty() ? request.inputParameter : request.inputPath, job.report, job.messages);
    m_bytesDone += job.bytes;
    if (m_line) {
        m_line->CountFiles(m_summary.converted + m_summary.failed + m_summary.stopped, m_summary.inputs);
        m_line->Show(m_bytesDone, m_totalBytes);
    }
}

void Batch::FinishOldest()
{
    Finish(*m_inHand.front());
    m_inHand.pop_front();
}

void Batch::Convert(const std::string& input)
{
    auto job = std::make_unique<Job>();
    Request& request = job->request;
    request = m_request.run;
    request.inputParameter = wxString::FromUTF8(input);
    request.outputParameter = m_folder + wxFileName::GetPathSeparator();
    request.runOutputs = &m_outputs;
    job->stem = StemKey(request.inputParameter);
    // A file that might take the output name of one in hand waits for it,
    // so that names are taken in the order of the files, as one run after
    // another would take them.
    const auto sameStem = [&job](const std::unique_ptr<Job>& other) { return other->stem == job->stem; };
    while (std::any_of(m_inHand.begin(), m_inHand.end(), sameStem)) FinishOldest();
    while (m_inHand.size() >= m_pool.Window()) FinishOldest();

    {
        LogInto into(job->messages);
        // It holds the JSON of another input of the run now, not what was named.
        if (m_outputs.Wrote(request.inputParameter)) {
            request.inputPath = request.inputParameter;
            wxLogError("***Input file is an output of this run.\n%s\n", tsFileCommon::Shown(request.inputPath));
        } else {
            job->settled = SettlePaths(request) == Stage::Convert;
        }
        if (job->settled && !request.reportPath.empty() && request.reportPath != "-" &&
            ReportLandsOnFiles(request, request.reportPath)) {
            wxLogError("***Report file would overwrite the input or the output file.\n%s\n",
                       tsFileCommon::Shown(request.reportPath));
            job->settled = false;
        }
    }
    const bool small = job->settled && RegularFileSize(request.inputPath, job->bytes) && job->bytes <= kSmallInput;
    if (!job->settled) {
        job->done = true;
    } else if (small) {
        m_pool.Convert(*job);
    } else {
        while (!m_inHand.empty()) FinishOldest();
        LogInto into(job->messages);
        ConvertJob(*job, 0, ShowProgress(m_bytesDone));
        job->done = true;
    }
    m_inHand.push_back(std::move(job));
}

void Batch::ConvertAll()
{
    if (m_request.run.progress && platform::IsTerminal(stderr)) {
        for (const std::string& input : m_inputs) {
            std::uint64_t bytes = 0;
            if (RegularFileSize(wxString::FromUTF8(input), bytes)) m_totalBytes += bytes;
        }
        m_line = std::make_unique<ProgressLine>(stderr, ProgressDelay());
        m_line->CountFiles(0, m_summary.inputs);
    }
    for (; m_next < m_inputs.size() && !m_stop; ++m_next) Convert(m_inputs[m_next]);
    while (!m_inHand.empty()) FinishOldest();
    // Files the stop kept from starting are stopped too.
    ConversionReport stopped;
    stopped.result = ConversionResult::Stopped;
    const HeldMessages none;
    for (; m_next < m_inputs.size(); ++m_next) Tell(wxString::FromUTF8(m_inputs[m_next]), stopped, none);
    m_line.reset();
}

ConversionResult Batch::Run(bool& reported)
{
    bool ready;
    {
        LogInto into(m_runMessages);
        Request& run = m_request.run;
        // Each path is settled, so that the report says all that is wrong.
        const bool folder = SettleFolder();
        ready = SettleReportPath(run) == Stage::Convert && folder;
        ready = m_report.Open(ready ? run.reportPath : wxString()) && ready;
    }
    m_runMessages.PassOn(Target());
    if (ready) ready = ListInputs();
    m_runMessages.PassOn(Target());
    if (ready) ConvertAll();
    m_summary.interrupted = m_stop;
    m_summary.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    m_report.Add(SummaryJson(m_summary, m_runMessages.Texts()));
    {
        LogInto into(m_runMessages);
        reported = m_report.Finish();
    }
    m_runMessages.PassOn(Target());
    if (!ready || m_summary.failed > 0) return ConversionResult::Failed;
    return m_summary.stopped > 0 ? ConversionResult::Stopped : ConversionResult::Converted;
}

} // namespace

ConversionResult RunBatch(BatchRequest& batch, bool& reported)
{
    // Outlives the run, for a signal that comes after it.
    static std::atomic<bool> stop{false};
    platform::StopOnInterrupt(stop);
    ConversionResult result;
    {
        Batch run(batch, stop);
        result = run.Run(reported);
    }
    return result;
}
