// Ending where something waits for good: the first SIGTERM still ends a
// program whose message loop cannot take it, and an ending stuck halfway still
// ends, each with one line on stderr and status 1 after a while; memory that
// cannot be had outside the program's own threads ends it in one line too; and
// the threads of Qt's drawing have gone once the ending returns.
#include "TApplication.h"

#include <QSemaphore>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>
#include <vector>

// The main thread stuck as it was in Qt's image conversion, waiting for a pool
// thread that was never started.
TEST(Ending, FirstSigtermEndsAProgramStuckOutsideTheLoop)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::raise(SIGTERM);
            QSemaphore never;
            never.acquire();
        },
        testing::ExitedWithCode(1), "reportprint: not answering; ended");
}

// Ending itself stuck (taking the windows down waited for good on the display
// server when memory ran short): the program still ends, as above.
TEST(Ending, ShutdownStuckStillEndsTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Application->AtShutdown([] {
                QSemaphore never;
                never.acquire();
            });
            Application->Shutdown();
            std::exit(0);
        },
        testing::ExitedWithCode(1), "reportprint: not answering; ended");
}

// Memory that cannot be had in a thread the program does not run itself (the
// toolkit's D-Bus thread, under an address-space limit): one line and status
// 1, not an abort with a core dump.
TEST(Ending, ShortOfMemoryInAnotherThreadEndsWithOneLine)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::thread([] { throw std::bad_alloc(); }).join();
            std::exit(0);
        },
        testing::ExitedWithCode(1), "reportprint: out of memory; ending \\(in a thread of the toolkit\\)");
}

namespace {

bool listed(pid_t thread)
{
    struct stat status {};
    return stat(("/proc/self/task/" + std::to_string(thread)).c_str(), &status) == 0;
}

// A thread whose own end takes a while (a thread-local object's destructor),
// as Qt lets a thread's data go at the very end.
struct SlowEnd {
    ~SlowEnd() { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }
};

// Made before main, so that its destructor runs after every exit handler
// registered from main on, where the sanitizers' leak check runs too: the
// thread a test names must have gone by then.
std::atomic<pid_t> goneBeforeTheLeakCheck{0};
struct CheckAfterExitHandlers {
    ~CheckAfterExitHandlers()
    {
        if (const pid_t thread = goneBeforeTheLeakCheck.load(); thread != 0 && listed(thread)) {
            std::fprintf(stderr, "thread %d still there\n", static_cast<int>(thread));
            std::_Exit(2);
        }
    }
} checkAfterExitHandlers;

} // namespace

// The pool threads' own end (Qt lets a thread's data go there) still ran
// after the ending had returned, and raced the leak check at exit. Here each
// thread's end takes a while (a thread-local object's destructor): every one
// has gone all the same once Shutdown returns.
TEST(Ending, DrawingThreadsHaveGoneOnceShutdownReturns)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            QThreadPool* pool = QThreadPool::globalInstance();
            const int count = pool->maxThreadCount();
            std::vector<std::atomic<pid_t>> threads(count);
            std::atomic<int> next{0};
            QSemaphore running;
            QSemaphore go;
            for (int i = 0; i < count; ++i)
                pool->start([&] {
                    thread_local SlowEnd slowEnd;
                    static_cast<void>(&slowEnd);
                    threads[next++] = gettid();
                    running.release();
                    go.acquire();
                });
            running.acquire(count);
            go.release(count);
            Application->Shutdown();
            for (const std::atomic<pid_t>& thread : threads) {
                if (listed(thread.load())) {
                    std::fprintf(stderr, "thread %d still there\n", static_cast<int>(thread.load()));
                    std::_Exit(2);
                }
            }
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "");
}

// A thread the toolkit ends only in its own exit code, after main has returned
// (Qt's D-Bus thread), stands in here as one told to end by an exit handler
// registered after the toolkit started: it has gone before the leak check.
TEST(Ending, ThreadEndedByExitCodeHasGoneBeforeTheLeakCheck)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            static std::atomic<bool> told{false};
            std::thread([] {
                thread_local SlowEnd slowEnd;
                static_cast<void>(&slowEnd);
                goneBeforeTheLeakCheck = gettid();
                while (!told)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }).detach();
            while (goneBeforeTheLeakCheck == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::atexit([] { told = true; });
            Application->Shutdown();
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}
