#include "ProcessLimits.h"

#include "AddressRoom.h"
#include "ApplicationMessages.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <dirent.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

void* reserve = MAP_FAILED;

// Qt's image conversions and raster fills share their work out to a thread
// pool and wait for every piece; the pool does not check that a thread it
// starts has started, so a piece handed to a thread that could not be had is
// waited for forever. Up to Qt 6.5 that pool is the global one: its threads
// are therefore all started here and never let go, and the pool may start no
// more, so later work only ever goes to them. Later Qt uses a pool of QtGui's
// own that no public interface reaches; there the loop's watch (LoopWatch.h)
// ends a drawing stuck that way. Four convert the program's page as fast as
// one per processor does (measured: docs/performance.md), and their stacks are
// small: the pieces hold little. False when not all of them started within the bound.
constexpr int kPoolStackBytes = 256 * 1024;
constexpr int kPoolStartMilliseconds = 5000;

// The system's numbers of the global pool's threads, so that the end of the
// program can tell when each has really gone (EndDrawingThreads).
// Fixed room: a thread short of memory still records itself.
std::array<std::atomic<pid_t>, processlimits::kMostPoolThreads> poolThreads{};
std::atomic<std::size_t> poolThreadCount{0};

// Threads still there once the toolkit has gone (see AwaitLastThreadsAtExit).
std::array<std::atomic<pid_t>, 64> lastThreads{};
std::atomic<std::size_t> lastThreadCount{0};

// Returns once the system lists none of the first COUNT THREADS any more, or
// past the deadline; each entry is cleared. Allocates nothing: it runs at
// exit, short of memory too.
void awaitGone(std::atomic<pid_t>* threads, std::size_t count) noexcept
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(processlimits::kThreadsEndMilliseconds);
    for (std::size_t i = 0; i < count; ++i) {
        char entry[48];
        std::snprintf(entry, sizeof entry, "/proc/self/task/%d", static_cast<int>(threads[i].exchange(0)));
        struct stat status {};
        while (stat(entry, &status) == 0 && std::chrono::steady_clock::now() < deadline) {
            const timespec pause{0, 1000000};
            nanosleep(&pause, nullptr);
        }
    }
}

void awaitLastThreads() noexcept { awaitGone(lastThreads.data(), std::min(lastThreadCount.exchange(0), lastThreads.size())); }

bool startPoolThreads(QThreadPool* pool)
{
    const int threads = std::min(QThread::idealThreadCount(), processlimits::kMostPoolThreads);
    pool->setStackSize(kPoolStackBytes);
    pool->setExpiryTimeout(-1);
    pool->setMaxThreadCount(threads);
    // Each task holds its thread until all have started, so that each gets a
    // thread of its own.
    auto running = std::make_shared<QSemaphore>();
    auto go = std::make_shared<QSemaphore>();
    for (int i = 0; i < threads; ++i)
        pool->start([running, go] {
            if (const std::size_t slot = poolThreadCount++; slot < poolThreads.size())
                poolThreads[slot] = gettid();
            running->release();
            go->tryAcquire(1, kPoolStartMilliseconds);
        });
    const bool started = running->tryAcquire(threads, kPoolStartMilliseconds);
    go->release(threads);
    return started;
}

} // namespace

namespace processlimits {

void SetMemoryPolicy()
{
    // A print passes the page through buffers of several megabytes (the device-
    // independent copy, the PDF engine's copy and its 16 MB work buffers). By
    // default glibc maps the largest afresh and gives the freed top of the heap
    // back after every print, so each print faults its pages in again (about
    // 1,600 page faults, 4 ms); kept, they are reused.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    // glibc gives threads that allocate arenas of their own (up to eight per
    // processor), each holding 64 MB of address space, 128 MB while it is
    // placed: under an address-space limit whether the program started, and
    // where it later ran short, hung on which threads had allocated by then.
    // Its threads allocate little; one arena serves them all.
    mallopt(M_ARENA_MAX, 1);
}

// An error box after a command ran short of memory needs some itself (its
// window, its text in a Hangul font). Address space taken and never touched
// costs no memory.
void KeepReserve()
{
    if (reserve == MAP_FAILED)
        reserve = mmap(nullptr, kReserveBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
}

// Without room to tell the user what ran short later, the program does not start.
void KeepReserveToStart()
{
    KeepReserve();
    if (reserve == MAP_FAILED) {
        std::fputs(messages::kNoMemoryToStart, stderr);
        std::_Exit(1);
    }
}

void EnsureRoomToStartToolkit()
{
    if (!roomFor(kToolkitStartBytes)) {
        std::fputs(messages::kNoMemoryToStart, stderr);
        std::_Exit(1);
    }
}

void ReleaseReserve()
{
    if (reserve != MAP_FAILED)
        munmap(reserve, kReserveBytes);
    reserve = MAP_FAILED;
}

void StartDrawingThreads()
{
    if (!startPoolThreads(QThreadPool::globalInstance())) {
        // The pool counts a thread that never ran: what it is given now may
        // wait for that one for good (drawing a message box too), and taking
        // the toolkit down waits for it as well.
        std::fputs(messages::kNoDrawingThreads, stderr);
        std::_Exit(1);
    }
}

void EndDrawingThreads()
{
    // Taking the toolkit down takes the pool's threads down too: it returns
    // once each has left its work, while the system thread still runs its own
    // end (Qt lets the thread's data go there). That end raced the leak check
    // at exit, which then counted the data of a thread still ending as lost,
    // on some runs. A thread has ended once the system lists it no more.
    const std::size_t count = std::min(poolThreadCount.exchange(0), poolThreads.size());
    if (count == 0)
        return;
    if (QCoreApplication::instance() && !QThreadPool::globalInstance()->waitForDone(kThreadsEndMilliseconds))
        return;
    awaitGone(poolThreads.data(), count);
}

void AwaitLastThreadsAtExit()
{
    // Registered before the toolkit makes its own exit code, so that it runs
    // after that code, and before the leak check the sanitizers registered
    // before everything.
    static const bool registered = std::atexit(awaitLastThreads) == 0;
    static_cast<void>(registered);
}

void NoteLastThreads()
{
    const pid_t self = gettid();
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks)
        return;
    std::size_t count = 0;
    while (const dirent* entry = readdir(tasks)) {
        const pid_t thread = static_cast<pid_t>(std::atoi(entry->d_name));
        if (thread > 0 && thread != self && count < lastThreads.size())
            lastThreads[count++] = thread;
    }
    closedir(tasks);
    lastThreadCount = count;
}

// What is not shown for want of memory is said on stderr in one line, and the
// program ends: it cannot go on without telling the user. Nothing here may
// allocate.
void EndShortOfMemory(const char* what)
{
    std::fprintf(stderr, "%s (%s)\n", messages::kOutOfMemory, what);
    std::fflush(stderr);
    std::_Exit(1);
}

} // namespace processlimits
