#include "ProcessLimits.h"

#include "AddressRoom.h"
#include "ApplicationMessages.h"

#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <malloc.h>
#include <sys/mman.h>

#include <algorithm>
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
