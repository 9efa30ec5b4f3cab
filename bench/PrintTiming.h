#pragma once

// Shared by bench_print and minimal_print, so that both time a print alike:
// waiting for the queue to go idle between prints, per-print wall times and
// their summary, the times of each step, and the process's memory as prints go.

#include <cups/cups.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <numeric>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Returns once the scheduler has no pending or processing job, so that no
// filter of the previous job runs while the next print is timed. It asks over
// a connection of its own: neither the measured program's connections nor
// libcups' default one are touched.
// Ends the benchmark at once: with the toolkit up, running the static
// destructors from here would only crash.
[[noreturn]] inline void giveUp(const char* why)
{
    std::fprintf(stderr, "%s\n", why);
    std::fflush(nullptr);
    std::_Exit(1);
}

inline void waitUntilQueueIdle()
{
    static http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 10000,
                                       nullptr);
    if (!http)
        giveUp("no print service to wait for");
    const Clock::time_point start = Clock::now();
    for (;;) {
        cups_job_t* jobs = nullptr;
        const int active = cupsGetJobs2(http, &jobs, nullptr, 0, CUPS_WHICHJOBS_ACTIVE);
        cupsFreeJobs(active, jobs);
        if (active <= 0)
            return;
        if (millisecondsSince(start) > 30000)
            giveUp("the queue did not go idle within 30 s");
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

struct Summary {
    double mean = 0, median = 0, min = 0, max = 0;
};

inline Summary summarise(std::vector<double> times)
{
    Summary s;
    if (times.empty())
        return s;
    std::sort(times.begin(), times.end());
    const std::size_t n = times.size();
    s.mean = std::accumulate(times.begin(), times.end(), 0.0) / double(n);
    s.median = n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
    s.min = times.front();
    s.max = times.back();
    return s;
}

// The steps of each print, timed one after the other; medians by step, in the
// order the steps first came. Room for the times of PRINTS prints is taken at
// once, so that keeping them does not grow the heap as the prints go.
class Steps {
public:
    explicit Steps(std::size_t prints) : prints_(prints) {}
    void start() { last_ = Clock::now(); }
    void lap(const char* name)
    {
        const Clock::time_point now = Clock::now();
        const double elapsed = std::chrono::duration<double, std::milli>(now - last_).count();
        auto it = std::find_if(times_.begin(), times_.end(), [name](const auto& step) { return step.first == name; });
        if (it == times_.end()) {
            it = times_.insert(times_.end(), {name, {}});
            it->second.reserve(prints_);
        }
        it->second.push_back(elapsed);
        last_ = Clock::now();
    }
    void clear() { times_.clear(); }
    std::vector<std::pair<std::string, double>> medians() const
    {
        std::vector<std::pair<std::string, double>> result;
        for (const auto& [name, times] : times_)
            result.emplace_back(name, summarise(times).median);
        return result;
    }

private:
    std::size_t prints_;
    Clock::time_point last_;
    std::vector<std::pair<std::string, std::vector<double>>> times_;
};

// The process's memory, in kB: resident in all and in anonymous pages (what
// the kernel counts, /proc/self/status) and the resident peak so far, and glibc's heap, in use and taken
// from the system (mallinfo2, all arenas, blocks of their own included). A
// heap in use that stays while the resident set grows is the allocator's
// doing (pages freed but not given back, or touched anew), not something kept.
struct Memory {
    long resident = 0, peakResident = 0, anonymous = 0, heapInUse = 0, heapHeld = 0;
};

inline Memory memoryNow()
{
    Memory m;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        std::sscanf(line.c_str(), "VmRSS: %ld", &m.resident);
        std::sscanf(line.c_str(), "VmHWM: %ld", &m.peakResident);
        std::sscanf(line.c_str(), "RssAnon: %ld", &m.anonymous);
    }
    const struct mallinfo2 heap = mallinfo2();
    m.heapInUse = long((heap.uordblks + heap.hblkhd) / 1024);
    m.heapHeld = long((heap.arena + heap.hblkhd) / 1024);
    return m;
}

// After the prints 1, 10, 50 and every 50th, counting the first print of the
// process: a line "memory after print N: resident R kB, anonymous A kB, heap
// in use U kB, heap held H kB, peak resident P kB" on the standard output, for bench/run.sh memory.
class MemoryLog {
public:
    explicit MemoryLog(bool on) : on_(on) {}
    // Call after each print, outside anything timed. It takes the figures
    // once the queue is idle, with nothing of the print under way.
    void printed()
    {
        ++prints_;
        if (!on_ || !(prints_ == 1 || prints_ == 10 || prints_ % 50 == 0))
            return;
        waitUntilQueueIdle();
        const Memory m = memoryNow();
        std::printf("memory after print %d: resident %ld kB, anonymous %ld kB, heap in use %ld kB, heap held %ld kB,"
                    " peak resident %ld kB\n",
                    prints_, m.resident, m.anonymous, m.heapInUse, m.heapHeld, m.peakResident);
        std::fflush(stdout);
    }

private:
    bool on_;
    int prints_ = 0;
};

} // namespace bench
