#include "orderedwork.h"

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace {

OrderedWorkResult RunOnCallingThread(std::size_t parts, const std::function<void(std::size_t, std::string&)>& make,
                                     const std::function<bool(std::size_t, const std::string&)>& use)
{
    std::string buffer;
    try {
        for (std::size_t part = 0; part < parts; ++part) {
            buffer.clear();
            make(part, buffer);
            if (!use(part, buffer)) return OrderedWorkResult::Stopped;
        }
    } catch (const std::bad_alloc&) {
        return OrderedWorkResult::OutOfMemory;
    }
    return OrderedWorkResult::Done;
}

class OrderedWork {
public:
    OrderedWork(std::size_t parts, std::size_t window, const std::function<void(std::size_t, std::string&)>& make)
        : m_parts(parts), m_window(window), m_make(make), m_slots(window)
    {
    }

    void Work()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [&] { return m_ended || m_nextToMake >= m_parts || m_nextToMake < m_nextToUse + m_window; });
            if (m_ended || m_nextToMake >= m_parts) return;
            const std::size_t part = m_nextToMake++;
            std::string buffer = TakeSpareBuffer();
            lock.unlock();
            bool made = true;
            try {
                m_make(part, buffer);
            } catch (const std::bad_alloc&) {
                made = false;
            }
            lock.lock();
            if (!made) {
                m_outOfMemory = m_ended = true;
                m_changed.notify_all();
                return;
            }
            Slot& slot = m_slots[part % m_window];
            slot.buffer.swap(buffer);
            slot.ready = true;
            m_changed.notify_all();
        }
    }

    OrderedWorkResult Use(const std::function<bool(std::size_t, const std::string&)>& use)
    {
        for (std::size_t part = 0; part < m_parts; ++part) {
            std::string buffer;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                Slot& slot = m_slots[part % m_window];
                m_changed.wait(lock, [&] { return slot.ready || m_outOfMemory; });
                if (m_outOfMemory) return OrderedWorkResult::OutOfMemory;
                buffer.swap(slot.buffer);
                slot.ready = false;
            }
            const bool goOn = use(part, buffer);
            std::lock_guard<std::mutex> lock(m_mutex);
            buffer.clear();
            m_spare.push_back(std::move(buffer));
            ++m_nextToUse;
            m_changed.notify_all();
            if (!goOn) return OrderedWorkResult::Stopped;
        }
        return OrderedWorkResult::Done;
    }

    void End()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ended = true;
        m_changed.notify_all();
    }

private:
    struct Slot {
        std::string buffer;
        bool ready = false;
    };

    // A buffer that held an earlier part keeps its capacity: its pages are
    // not faulted in again.
    std::string TakeSpareBuffer()
    {
        if (m_spare.empty()) return {};
        std::string buffer = std::move(m_spare.back());
        m_spare.pop_back();
        return buffer;
    }

    const std::size_t m_parts;
    const std::size_t m_window;
    const std::function<void(std::size_t, std::string&)>& m_make;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Slot> m_slots;
    std::vector<std::string> m_spare;
    std::size_t m_nextToMake = 0;
    std::size_t m_nextToUse = 0;
    bool m_ended = false;
    bool m_outOfMemory = false;
};

} // namespace

OrderedWorkResult RunInOrder(std::size_t parts, unsigned threads,
                             const std::function<void(std::size_t, std::string&)>& make,
                             const std::function<bool(std::size_t, const std::string&)>& use)
{
    if (threads <= 1 || parts <= 1) return RunOnCallingThread(parts, make, use);
    OrderedWork work(parts, threads + 1, make);
    std::vector<std::thread> workers;
    try {
        for (unsigned t = 0; t < threads; ++t) workers.emplace_back([&work] { work.Work(); });
    } catch (const std::system_error&) {
        // Fewer threads than asked for (a limit on threads or memory): those started do the work.
    } catch (const std::bad_alloc&) {
    }
    OrderedWorkResult result;
    if (workers.empty()) {
        result = RunOnCallingThread(parts, make, use);
    } else {
        try {
            result = work.Use(use);
        } catch (const std::bad_alloc&) {
            result = OrderedWorkResult::OutOfMemory;
        }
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
