// Ending where something waits for good: the first SIGTERM still ends a
// program whose message loop cannot take it, and an ending stuck halfway still
// ends, each with one line on stderr and status 1 after a while; and memory
// that cannot be had outside the program's own threads ends it in one line too.
#include "TApplication.h"

#include <QSemaphore>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <new>
#include <thread>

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
