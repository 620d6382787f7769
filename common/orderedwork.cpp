#include "orderedwork.h"

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace {

class OrderedWork {
public:
    OrderedWork(std::size_t parts, const std::function<bool(std::size_t, std::string&, ByteBuffer&)>& make,
                const std::function<void(std::size_t, const ByteBuffer&)>& emit)
        : m_parts(parts), m_make(make), m_emit(emit)
    {
    }

    // One worker: takes the next part, makes it, hands it on in its turn.
    void Work()
    {
        std::string input;
        ByteBuffer buffer;
        for (;;) {
            std::size_t part;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_ended || m_nextToMake == m_parts) return;
                part = m_nextToMake++;
            }
            buffer.Clear();
            try {
                if (!m_make(part, input, buffer)) {
                    End(Ending::Failed);
                    return;
                }
            } catch (const std::bad_alloc&) {
                End(Ending::OutOfMemory);
                return;
            }
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_changed.wait(lock, [&] { return m_ended || m_emitted == part; });
                if (m_ended) return;
            }
            // Only the worker whose turn it is gets here.
            m_emit(part, buffer);
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_emitted;
            m_changed.notify_all();
        }
    }

    // On the calling thread: reports each advance until all is done or stopped.
    OrderedWorkResult Watch(const std::function<bool(std::size_t)>& progress)
    {
        std::size_t reported = 0;
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_changed.wait(lock, [&] { return m_ended || m_emitted != reported; });
                if (m_ending != Ending::Asked) return m_ending == Ending::Failed ? OrderedWorkResult::Failed
                                                                                 : OrderedWorkResult::OutOfMemory;
                reported = m_emitted;
            }
            if (!progress(reported)) return OrderedWorkResult::Stopped;
            if (reported == m_parts) return OrderedWorkResult::Done;
        }
    }

    // Why the work ends early: the first reason counts.
    enum class Ending { Asked, Failed, OutOfMemory };

    void End(Ending ending = Ending::Asked)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_ended) m_ending = ending;
        m_ended = true;
        m_changed.notify_all();
    }

private:
    const std::size_t m_parts;
    const std::function<bool(std::size_t, std::string&, ByteBuffer&)>& m_make;
    const std::function<void(std::size_t, const ByteBuffer&)>& m_emit;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::size_t m_nextToMake = 0;
    std::size_t m_emitted = 0;
    bool m_ended = false;
    Ending m_ending = Ending::Asked;
};

OrderedWorkResult RunOnCallingThread(std::size_t parts, const std::function<bool(std::size_t, std::string&, ByteBuffer&)>& make,
                                     const std::function<void(std::size_t, const ByteBuffer&)>& emit,
                                     const std::function<bool(std::size_t)>& progress)
{
    std::string input;
    ByteBuffer buffer;
    try {
        for (std::size_t part = 0; part < parts; ++part) {
            buffer.Clear();
            if (!make(part, input, buffer)) return OrderedWorkResult::Failed;
            emit(part, buffer);
            if (!progress(part + 1)) return OrderedWorkResult::Stopped;
        }
    } catch (const std::bad_alloc&) {
        return OrderedWorkResult::OutOfMemory;
    }
    return OrderedWorkResult::Done;
}

} // namespace

OrderedWorkResult RunInOrder(std::size_t parts, unsigned threads,
                             const std::function<bool(std::size_t, std::string&, ByteBuffer&)>& make,
                             const std::function<void(std::size_t, const ByteBuffer&)>& emit,
                             const std::function<bool(std::size_t)>& progress)
{
    if (parts == 0) return OrderedWorkResult::Done;
    OrderedWork work(parts, make, emit);
    std::vector<std::thread> workers;
    try {
        for (unsigned t = 0; t < threads && t < parts; ++t) workers.emplace_back([&work] { work.Work(); });
    } catch (const std::system_error&) {
        // Fewer threads than asked for (a limit on threads or memory): those started do the work.
    } catch (const std::bad_alloc&) {
    }
    if (workers.empty()) return RunOnCallingThread(parts, make, emit, progress);
    OrderedWorkResult result;
    try {
        result = work.Watch(progress);
    } catch (const std::bad_alloc&) {
        result = OrderedWorkResult::OutOfMemory;
    }
    work.End();
    for (std::thread& worker : workers) worker.join();
    return result;
}

unsigned ConversionThreads()
{
    if (const char* forced = std::getenv("ROWSMITH_THREADS")) {
        char* end = nullptr;
        const long n = std::strtol(forced, &end, 10);
        if (end != forced && *end == '\0' && n > 0 && n <= 1024) return static_cast<unsigned>(n);
    }
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 0 ? cores : 1;
}
