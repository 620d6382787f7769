#include "orderedwork.h"

#include "platform.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Cut = std::function<bool(WorkPart&, ByteBuffer&)>;
using Make = std::function<bool(const WorkPart&, ByteBuffer&, ByteBuffer&)>;
using Emit = std::function<void(const WorkPart&, const ByteBuffer&)>;
using MakeInPlace = std::function<bool(const WorkPart&, ByteBuffer&)>;

// The buffers of one part in flight: what it is read into and made into.
// A worker holds one slot, and takes a spare one when it sets its part
// aside; the part's slot goes back to the spares once it is handed on.
struct PartBuffers {
    ByteBuffer input;
    ByteBuffer out;
};

class OrderedWork {
public:
    OrderedWork(std::size_t begin, std::size_t end, unsigned threads, std::size_t longPart, const Cut& cut,
                const Make& make, const Emit& emit, const MakeInPlace& makeInPlace)
        : m_end(end), m_longPart(longPart), m_cut(cut), m_make(make), m_emit(emit), m_makeInPlace(makeInPlace),
          m_slots(PartsInFlight(threads)), m_nextBegin(begin), m_working(threads)
    {
        // Slots below `threads` are the workers' own; the others are spares,
        // and so is the slot of a worker that gives up.
        m_spareSlots.reserve(m_slots.size());
        for (unsigned slot = PartsInFlight(threads); slot > threads; --slot) m_spareSlots.push_back(slot - 1);
        m_setAside.reserve(m_spareSlots.size());
    }

    // `missing` of the threads asked for could not be started.
    void NotStarted(unsigned missing)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_working -= missing;
        // Those that did left for want of memory before they knew they were the last.
        if (m_working == 0) EndLocked(Ending::OutOfMemory);
    }

    // Worker `worker`: cuts the next part, makes it, and hands it on in its
    // turn, with the parts set aside after it; a part made before its turn
    // is set aside while a spare slot is free, and the worker goes on.
    void Work(unsigned worker)
    {
        ByteBuffer scratch;
        unsigned slot = worker;
        for (;;) {
            PartBuffers& held = m_slots[slot];
            WorkPart part;
            part.slot = slot;
            std::size_t turn;
            bool isLong;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_changed.wait(lock, [&] { return m_ended || !m_longInFlight; });
                if (m_ended || m_nextBegin == m_end) return;
                TakeLargeInput(held.input);
                part.begin = m_nextBegin;
                const Ending failure = Run([&] { return m_cut(part, held.input); });
                if (failure == Ending::OutOfMemory && m_working > 1) {
                    // No part is taken yet: the others go on without this worker and its memory.
                    held = PartBuffers();
                    m_spareSlots.push_back(slot);
                    --m_working;
                    m_changed.notify_all();
                    return;
                }
                if (failure != Ending::Asked) {
                    EndLocked(failure);
                    return;
                }
                m_nextBegin = part.end;
                turn = m_cutParts++;
                isLong = part.input.size() > m_longPart;
                m_longInFlight = isLong;
            }
            bool inPlace = isLong && m_makeInPlace;
            bool givesUp = false;
            held.out.Clear();
            if (!inPlace) {
                const Ending made = Run([&] { return m_make(part, scratch, held.out); });
                // Out of memory for its buffers, a worker makes its part in
                // place in its turn, with their memory given back, and then
                // leaves the work to the others.
                givesUp = made == Ending::OutOfMemory && m_makeInPlace;
                if (givesUp) {
                    scratch = ByteBuffer();
                    held.out = ByteBuffer();
                    inPlace = true;
                } else if (!Succeeded(made)) {
                    return;
                }
            }
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                // A long part is never set aside: no part is cut while it is in memory anyway.
                const auto canSetAside = [&] { return !isLong && !inPlace && !m_spareSlots.empty(); };
                m_changed.wait(lock, [&] { return m_ended || m_emittedParts == turn || canSetAside(); });
                if (m_ended) return;
                if (m_emittedParts != turn) {
                    m_setAside.push_back({turn, part});
                    slot = m_spareSlots.back();
                    m_spareSlots.pop_back();
                    continue;
                }
            }
            // Only the worker whose turn it is gets here.
            if (inPlace) {
                if (!Succeeded(Run([&] { return m_makeInPlace(part, scratch); }))) return;
            } else {
                m_emit(part, held.out);
            }
            if (isLong) {
                // Kept, the buffers a long part was made in would hold its
                // memory on every worker that ever met one.
                scratch = ByteBuffer();
                held.out = ByteBuffer();
            }
            HandOnSetAside(part, isLong);
            if (givesUp && LeaveWork(slot)) return;
        }
    }

    // On the calling thread: reports how far the work is, at the first
    // hand-over and then now and then, until all is done or stopped. It is
    // woken only at the first hand-over and at the end: woken at each, it
    // would take a core from the workers hundreds of times a second.
    OrderedWorkResult Watch(const std::function<bool(std::size_t)>& progress)
    {
        constexpr std::chrono::milliseconds kReportEvery{50};
        std::size_t reported = 0;
        for (;;) {
            std::size_t reach;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_watcher.wait_for(lock, kReportEvery, [&] {
                    return m_ended || m_emittedTo == m_end || (reported == 0 && m_emittedParts > 0);
                });
                if (!m_ended && m_emittedParts == reported && m_emittedTo != m_end) continue;
                if (m_ending == Ending::Failed) return OrderedWorkResult::Failed;
                if (m_ending == Ending::OutOfMemory) return OrderedWorkResult::OutOfMemory;
                reported = m_emittedParts;
                reach = m_emittedTo;
            }
            if (!progress(reach)) return OrderedWorkResult::Stopped;
            if (reach == m_end) return OrderedWorkResult::Done;
        }
    }

    // Why the work ends early: the first reason counts.
    enum class Ending { Asked, Failed, OutOfMemory };

    void End(Ending ending = Ending::Asked)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        EndLocked(ending);
    }

private:
    // A part made before its turn, waiting in its slot to be handed on.
    struct SetAside {
        std::size_t turn;
        WorkPart part;
    };

    // After the part in turn (`part`) was handed on: the turn passes, and
    // each part set aside that comes next is handed on here, in turn.
    void HandOnSetAside(WorkPart part, bool isLong)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            GiveBackLargeInput(m_slots[part.slot].input);
            ++m_emittedParts;
            m_emittedTo = part.end;
            if (isLong) m_longInFlight = false;
            m_changed.notify_all();
            if (m_emittedParts == 1 || m_emittedTo == m_end) m_watcher.notify_one();
            const auto next = std::find_if(m_setAside.begin(), m_setAside.end(),
                                           [&](const SetAside& aside) { return aside.turn == m_emittedParts; });
            if (m_ended || next == m_setAside.end()) return;
            part = next->part;
            isLong = false;
            m_setAside.erase(next);
            lock.unlock();
            m_emit(part, m_slots[part.slot].out);
            lock.lock();
            m_spareSlots.push_back(part.slot);
        }
    }

    // Runs a step of the work: Asked when it went well, else how it failed.
    template <typename Step>
    static Ending Run(const Step& step)
    {
        try {
            return step() ? Ending::Asked : Ending::Failed;
        } catch (const std::bad_alloc&) {
            return Ending::OutOfMemory;
        }
    }

    // One input buffer large enough for a long part is kept for the work,
    // not one a worker: whoever cuts next reads into it, and gives it back
    // once its part is handed on. Reading a long part into memory that is
    // already there spares the allocation and its page faults; a larger
    // buffer made meanwhile replaces it. Under the lock.
    void TakeLargeInput(ByteBuffer& input)
    {
        if (m_largeInput.Capacity() > input.Capacity()) std::swap(input, m_largeInput);
    }
    void GiveBackLargeInput(ByteBuffer& input)
    {
        if (input.Capacity() <= m_longPart) return;
        if (input.Capacity() > m_largeInput.Capacity()) std::swap(input, m_largeInput);
        if (input.Capacity() > m_longPart) input = ByteBuffer();
    }

    // A worker that could not get its memory leaves the work, and its slot,
    // to the others, when there are any; false when it is the last.
    bool LeaveWork(unsigned slot)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_working == 1) return false;
        m_slots[slot] = PartBuffers();
        m_spareSlots.push_back(slot);
        --m_working;
        m_changed.notify_all();
        return true;
    }

    // Whether a step went well; if not, the work ends.
    bool Succeeded(Ending ending)
    {
        if (ending == Ending::Asked) return true;
        End(ending);
        return false;
    }

    void EndLocked(Ending ending)
    {
        if (!m_ended) m_ending = ending;
        m_ended = true;
        m_changed.notify_all();
        m_watcher.notify_one();
    }

    const std::size_t m_end;
    const std::size_t m_longPart;
    const Cut& m_cut;
    const Make& m_make;
    const Emit& m_emit;
    const MakeInPlace& m_makeInPlace;
    std::vector<PartBuffers> m_slots;
    std::mutex m_mutex;
    // Between the workers: a turn passed, a slot or the cut freed, the end.
    std::condition_variable m_changed;
    // The calling thread's: the first hand-over, all handed on, or the end.
    std::condition_variable m_watcher;
    // Both hold at most the spare slots, reserved: they never allocate under the lock.
    std::vector<unsigned> m_spareSlots;
    std::vector<SetAside> m_setAside;
    std::size_t m_nextBegin;
    std::size_t m_cutParts = 0;
    std::size_t m_emittedParts = 0;
    std::size_t m_emittedTo = 0;
    // A long part is cut and not yet handed on: no part is cut meanwhile.
    bool m_longInFlight = false;
    // The workers that have not left the work for want of memory.
    unsigned m_working;
    ByteBuffer m_largeInput;
    bool m_ended = false;
    Ending m_ending = Ending::Asked;
};

OrderedWorkResult RunOnCallingThread(std::size_t begin, std::size_t end, const Cut& cut, const Make& make,
                                     const Emit& emit, const std::function<bool(std::size_t)>& progress,
                                     const MakeInPlace& makeInPlace)
{
    PartBuffers buffers;
    ByteBuffer scratch;
    const auto makeAndEmit = [&](const WorkPart& part) {
        if (makeInPlace) return makeInPlace(part, scratch);
        buffers.out.Clear();
        if (!make(part, scratch, buffers.out)) return false;
        emit(part, buffers.out);
        return true;
    };
    try {
        for (WorkPart part{begin, begin, {}}; part.begin < end; part.begin = part.end) {
            if (!cut(part, buffers.input) || !makeAndEmit(part)) return OrderedWorkResult::Failed;
            if (!progress(part.end)) return OrderedWorkResult::Stopped;
        }
    } catch (const std::bad_alloc&) {
        return OrderedWorkResult::OutOfMemory;
    }
    return OrderedWorkResult::Done;
}

} // namespace

OrderedWorkResult RunInOrder(std::size_t begin, std::size_t end, unsigned threads, const Cut& cut, const Make& make,
                             const Emit& emit, const std::function<bool(std::size_t)>& progress,
                             const MakeInPlace& makeInPlace, std::size_t longPart)
{
    if (begin == end) return OrderedWorkResult::Done;
    // A single worker would only hand the calling thread's work to another.
    if (threads <= 1) return RunOnCallingThread(begin, end, cut, make, emit, progress, makeInPlace);
    std::optional<OrderedWork> work;
    std::vector<std::thread> workers;
    try {
        work.emplace(begin, end, threads, longPart, cut, make, emit, makeInPlace);
        for (unsigned t = 0; t < threads; ++t) workers.emplace_back([&work, t] { work->Work(t); });
    } catch (const std::system_error&) {
        // Fewer threads than asked for (a limit on threads or memory): those started do the work.
    } catch (const std::bad_alloc&) {
    }
    if (workers.empty()) return RunOnCallingThread(begin, end, cut, make, emit, progress, makeInPlace);
    if (workers.size() < threads) work->NotStarted(threads - static_cast<unsigned>(workers.size()));
    OrderedWorkResult result;
    try {
        result = work->Watch(progress);
    } catch (const std::bad_alloc&) {
        result = OrderedWorkResult::OutOfMemory;
    }
    work->End();
    for (std::thread& worker : workers) worker.join();
    return result;
}

unsigned PartsInFlight(unsigned threads)
{
    return threads <= 1 ? 1 : 2 * threads;
}

unsigned ConversionThreads()
{
    if (const char* forced = std::getenv("ROWSMITH_THREADS")) {
        char* end = nullptr;
        const long n = std::strtol(forced, &end, 10);
        if (end != forced && *end == '\0' && n > 0 && n <= 1024) return static_cast<unsigned>(n);
    }
    return platform::UsableProcessors();
}
