// Work cut into parts, made on threads, handed on in order: the order of
// the hand-overs, and each way the work ends early.

#include "orderedwork.h"
#include "platform.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <new>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kEnd = 200;
constexpr std::size_t kPart = 7;
constexpr std::size_t kNever = kEnd + 1; // progress never asks to stop

// Replaces what `buffer` holds with `text`.
void Put(ByteBuffer& buffer, std::string_view text)
{
    buffer.Clear();
    buffer.Reserve(text.size());
    std::copy(text.begin(), text.end(), buffer.Free());
    buffer.Commit(text.size());
}

// Work over [0, kEnd): each part kPart positions long, made into the text of
// its positions after a short random wait, so that the threads finish out
// of order. A step at `failAt` (a part's begin) fails or throws as told.
// With `longParts`, every third part's input is long.
struct Work {
    enum class Fault { None, CutFails, MakeFails, CutThrows, MakeThrows };
    Fault fault = Fault::None;
    std::size_t failAt = kEnd;
    bool throwsOnce = false; // a step that throws does so only the first time
    std::atomic<bool> thrown{false};
    std::size_t stopAfter = kNever; // progress asks to stop once this far
    bool longParts = false;
    std::size_t madeInPlace = 0;  // parts made by makeInPlace
    std::atomic<int> longInFlight{0}; // long parts cut and not yet handed on
    std::string emitted;
    std::vector<std::size_t> heard;

    static std::string Text(const WorkPart& part)
    {
        std::string text;
        for (std::size_t p = part.begin; p < part.end; ++p) text += std::to_string(p) + ' ';
        return text;
    }

    static constexpr std::size_t kLongPart = 8;

    bool Throws() { return !throwsOnce || !thrown.exchange(true); }

    OrderedWorkResult Run(unsigned threads, bool inPlace)
    {
        const auto cut = [&](WorkPart& part, ByteBuffer& buffer) {
            if (part.begin == failAt && fault == Fault::CutFails) return false;
            if (part.begin == failAt && fault == Fault::CutThrows && Throws()) throw std::bad_alloc();
            // No part is cut while a long one is in memory.
            EXPECT_EQ(longInFlight, 0);
            part.end = std::min(part.begin + kPart, kEnd);
            const bool isLong = longParts && part.begin / kPart % 3 == 0;
            Put(buffer, isLong ? "a long input" : "input");
            longInFlight += isLong;
            part.input = buffer.View();
            return true;
        };
        const auto handedOn = [&](const WorkPart& part) { longInFlight -= part.input.size() > kLongPart; };
        const auto make = [&](const WorkPart& part, ByteBuffer&, ByteBuffer& out) {
            thread_local std::mt19937 random(std::hash<std::thread::id>()(std::this_thread::get_id()));
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 300));
            if (part.begin == failAt && fault == Fault::MakeFails) return false;
            if (part.begin == failAt && fault == Fault::MakeThrows && Throws()) throw std::bad_alloc();
            Put(out, Text(part));
            return true;
        };
        const auto emit = [&](const WorkPart& part, const ByteBuffer& out) {
            emitted += out.View();
            handedOn(part);
        };
        const auto progress = [&](std::size_t done) {
            heard.push_back(done);
            return done < stopAfter;
        };
        const auto makeInPlace = [&](const WorkPart& part, ByteBuffer& scratch) {
            ++madeInPlace;
            ByteBuffer out;
            if (!make(part, scratch, out)) return false;
            emitted += out.View();
            handedOn(part);
            return true;
        };
        return RunInOrder(0, kEnd, threads, cut, make, emit, progress,
                          inPlace ? std::function<bool(const WorkPart&, ByteBuffer&)>(makeInPlace) : nullptr,
                          longParts ? kLongPart : static_cast<std::size_t>(-1));
    }
};

// The text of all the parts before `end`, in order.
std::string TextBefore(std::size_t end)
{
    std::string text;
    for (std::size_t begin = 0; begin < end; begin += kPart) text += Work::Text({begin, std::min(begin + kPart, kEnd), {}});
    return text;
}

struct EndingCase {
    const char* name;
    Work::Fault fault;
    std::size_t stopAfter;
    OrderedWorkResult result;
};

void PrintTo(const EndingCase& c, std::ostream* os)
{
    *os << c.name;
}

class Ending : public ::testing::TestWithParam<EndingCase> {};

// Whatever the threads and however the work ends, what was handed on is the
// parts from the start in order, none of them from the failing part on, and
// progress heard only ends of parts handed on, rising; long parts among
// them are made in place on worker threads too.
TEST_P(Ending, HandsOnAPrefixInOrder)
{
    const std::size_t failAt = 10 * kPart;
    for (const unsigned threads : {0u, 1u, 2u, 5u}) {
        for (const auto& [inPlace, longParts] : {std::pair{false, false}, {true, false}, {false, true}, {true, true}}) {
            Work work;
            work.fault = GetParam().fault;
            work.failAt = failAt;
            work.stopAfter = GetParam().stopAfter;
            work.longParts = longParts;
            const std::string where = "threads " + std::to_string(threads) + (inPlace ? " in place" : "") +
                                      (longParts ? " long parts" : "");
            ASSERT_EQ(work.Run(threads, inPlace), GetParam().result) << where;
            const std::size_t reached = work.heard.empty() ? 0 : work.heard.back();
            EXPECT_EQ(work.emitted.substr(0, TextBefore(reached).size()), TextBefore(reached)) << where;
            EXPECT_EQ(TextBefore(kEnd).compare(0, work.emitted.size(), work.emitted), 0) << where;
            for (std::size_t i = 1; i < work.heard.size(); ++i) EXPECT_LT(work.heard[i - 1], work.heard[i]) << where;
            switch (GetParam().result) {
            case OrderedWorkResult::Done:
                EXPECT_EQ(work.emitted, TextBefore(kEnd)) << where;
                EXPECT_EQ(reached, kEnd) << where;
                break;
            case OrderedWorkResult::Stopped:
                EXPECT_GE(reached, GetParam().stopAfter) << where;
                break;
            default:
                EXPECT_LE(work.emitted.size(), TextBefore(failAt).size()) << where;
                EXPECT_LE(reached, failAt) << where;
                break;
            }
            // With at most one thread, all runs on the calling thread, in place when asked;
            // a part a worker has no memory to make is made in place.
            EXPECT_EQ(work.madeInPlace != 0,
                      inPlace && (threads <= 1 || longParts || GetParam().fault == Work::Fault::MakeThrows))
                << where;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Work, Ending,
    ::testing::Values(EndingCase{"all_done", Work::Fault::None, kNever, OrderedWorkResult::Done},
                      EndingCase{"stopped", Work::Fault::None, 3 * kPart, OrderedWorkResult::Stopped},
                      EndingCase{"stopped_at_the_end", Work::Fault::None, kEnd, OrderedWorkResult::Stopped},
                      EndingCase{"cut_fails", Work::Fault::CutFails, kNever, OrderedWorkResult::Failed},
                      EndingCase{"make_fails", Work::Fault::MakeFails, kNever, OrderedWorkResult::Failed},
                      EndingCase{"cut_out_of_memory", Work::Fault::CutThrows, kNever, OrderedWorkResult::OutOfMemory},
                      EndingCase{"make_out_of_memory", Work::Fault::MakeThrows, kNever, OrderedWorkResult::OutOfMemory}),
    [](const auto& test) { return std::string(test.param.name); });

// A worker that runs out of memory leaves the work to the others, which
// finish it: the work fails only when no other worker is left. One that
// has its part already makes it in place, in its turn, with its buffers
// given back; without a way to make a part in place, the work fails.
TEST(OrderedWork, AWorkerOutOfMemoryLeavesTheWorkToTheOthers)
{
    for (const Work::Fault fault : {Work::Fault::CutThrows, Work::Fault::MakeThrows}) {
        for (const unsigned threads : {1u, 2u, 5u}) {
            for (const bool inPlace : {false, true}) {
                Work work;
                work.fault = fault;
                work.failAt = 10 * kPart;
                work.throwsOnce = true;
                const bool goesOn = threads > 1 && (fault == Work::Fault::CutThrows || inPlace);
                const std::string where = std::string(fault == Work::Fault::CutThrows ? "cut" : "make") +
                                          " threads " + std::to_string(threads) + (inPlace ? " in place" : "");
                EXPECT_EQ(work.Run(threads, inPlace), goesOn ? OrderedWorkResult::Done : OrderedWorkResult::OutOfMemory)
                    << where;
                if (goesOn) {
                    EXPECT_EQ(work.emitted, TextBefore(kEnd)) << where;
                }
            }
        }
    }
}

// A part made before its turn is set aside and its worker makes the next
// ones, while spare slots last: here the first part is made only once two
// later ones are, which could not happen if workers waited for their turn.
// The parts still go out in order, and no two in flight share a slot.
TEST(OrderedWork, WorkersGoOnPastPartsNotYetInTurn)
{
    constexpr unsigned kThreads = 2;
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t laterMade = 0;
    bool laterMadeFirst = false;
    std::vector<bool> slotInUse(PartsInFlight(kThreads));
    std::size_t inFlight = 0;
    std::size_t mostInFlight = 0;
    std::string emitted;
    const auto cut = [&](WorkPart& part, ByteBuffer& buffer) {
        part.end = std::min(part.begin + kPart, kEnd);
        Put(buffer, "input");
        part.input = buffer.View();
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_LT(part.slot, slotInUse.size());
        if (part.slot >= slotInUse.size()) return false;
        EXPECT_FALSE(slotInUse[part.slot]) << "slot " << part.slot;
        slotInUse[part.slot] = true;
        mostInFlight = std::max(mostInFlight, ++inFlight);
        return true;
    };
    const auto make = [&](const WorkPart& part, ByteBuffer&, ByteBuffer& out) {
        std::unique_lock<std::mutex> lock(mutex);
        if (part.begin == 0) {
            laterMadeFirst = changed.wait_for(lock, std::chrono::seconds(10), [&] { return laterMade >= 2; });
        } else if (part.begin <= 2 * kPart) {
            ++laterMade;
            changed.notify_all();
        }
        Put(out, Work::Text(part));
        return true;
    };
    const auto emit = [&](const WorkPart& part, const ByteBuffer& out) {
        std::lock_guard<std::mutex> lock(mutex);
        emitted += out.View();
        slotInUse[part.slot] = false;
        --inFlight;
    };
    ASSERT_EQ(RunInOrder(0, kEnd, kThreads, cut, make, emit, [](std::size_t) { return true; }),
              OrderedWorkResult::Done);
    EXPECT_TRUE(laterMadeFirst);
    EXPECT_EQ(emitted, TextBefore(kEnd));
    EXPECT_LE(mostInFlight, PartsInFlight(kThreads));
}

TEST(OrderedWork, NothingToDoIsDoneWithoutACall)
{
    int calls = 0;
    const auto count = [&](auto&&...) {
        ++calls;
        return true;
    };
    EXPECT_EQ(RunInOrder(5, 5, 4, count, count, [&](auto&&...) { ++calls; }, count), OrderedWorkResult::Done);
    EXPECT_EQ(calls, 0);
}

#ifndef _WIN32
// What ConversionThreads() gives in a child process once `prepare` has
// succeeded there; -1 when it failed.
int ThreadsInChild(const std::function<bool()>& prepare)
{
    const pid_t pid = fork();
    if (pid == 0) _exit(prepare() ? static_cast<int>(std::min(ConversionThreads(), 200u)) : 255);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) == 255) return -1;
    return WEXITSTATUS(status);
}

// The first `count` of the CPUs this process may run on.
cpu_set_t FirstCpus(int count)
{
    cpu_set_t allowed, first;
    sched_getaffinity(0, sizeof allowed, &allowed);
    CPU_ZERO(&first);
    for (int cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT(&first) < count; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) CPU_SET(cpu, &first);
    return first;
}

// The CPUs a run may use (taskset), unless ROWSMITH_THREADS says how many.
TEST(ConversionThreads, AreTheCpusTheProcessMayRunOn)
{
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    const int two = std::min(CPU_COUNT(&allowed), 2);
    // A CPU limit of the machine's control group, if any, caps them all.
    const int usable = static_cast<int>(platform::UsableProcessors());
    const struct {
        int cpus;
        const char* forced;
        int threads;
    } cases[] = {
        {1, nullptr, 1}, {two, nullptr, std::min(two, usable)}, {1, "3", 3}, {two, "1", 1},
        {1, "0", 1},     {1, "1025", 1},                        {1, "2x", 1},
    };
    for (const auto& c : cases) {
        const int threads = ThreadsInChild([&c] {
            const cpu_set_t cpus = FirstCpus(c.cpus);
            return sched_setaffinity(0, sizeof cpus, &cpus) == 0 &&
                   (c.forced ? setenv("ROWSMITH_THREADS", c.forced, 1) : unsetenv("ROWSMITH_THREADS")) == 0;
        });
        EXPECT_EQ(threads, c.threads) << c.cpus << " CPUs, ROWSMITH_THREADS=" << (c.forced ? c.forced : "");
    }
}

// This process's group in the cgroup v2 hierarchy, as /proc/self/cgroup says.
std::string OwnControlGroup()
{
    std::ifstream file("/proc/self/cgroup");
    for (std::string line; std::getline(file, line);)
        if (line.rfind("0::/", 0) == 0) return line.substr(3);
    return "/";
}

// Under a cgroup v2 CPU limit, the share it grants, rounded up, when that
// is fewer than the CPUs: of its own group or of one above it, the lowest.
// The limit files are stood in for, as the kernel shows them, in a mount
// namespace of a child.
TEST(ConversionThreads, KeepToTheShareOfAControlGroupCpuLimit)
{
    unsetenv("ROWSMITH_THREADS");
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    const int cpus = CPU_COUNT(&allowed);
    const std::string own = OwnControlGroup();
    const std::string parent = own == "/" ? "" : own.substr(0, std::max<std::size_t>(own.rfind('/'), 1));
    struct Case {
        std::string ownLimit, parentLimit;
        int threads;
    };
    std::vector<Case> cases{
        {"max 100000", "", cpus},
        {"50000 100000", "", 1},
        {"100000 100000", "", 1},
        {"100001 100000", "", std::min(cpus, 2)},
        {"200000 100000", "", std::min(cpus, 2)},
        {"not a limit", "", cpus},
    };
    if (!parent.empty()) {
        cases.push_back({"max 100000", "100000 100000", 1});
        cases.push_back({"300000 100000", "200000 100000", std::min(cpus, 2)});
    }
    for (const Case& c : cases) {
        const int threads = ThreadsInChild([&] {
            const auto write = [](const std::string& group, const std::string& limit) {
                const std::filesystem::path folder = "/sys/fs/cgroup" + group;
                std::error_code error;
                std::filesystem::create_directories(folder, error);
                std::ofstream(folder / "cpu.max") << limit << "\n";
                return !error;
            };
            return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                   mount("none", "/sys/fs/cgroup", "tmpfs", 0, nullptr) == 0 && write(own, c.ownLimit) &&
                   (c.parentLimit.empty() || write(parent, c.parentLimit));
        });
        if (threads < 0) GTEST_SKIP() << "no mount namespace here to stand in for the control group's files";
        EXPECT_EQ(threads, c.threads) << c.ownLimit << " in " << own << ", " << c.parentLimit << " above";
    }
}
#endif

} // namespace
