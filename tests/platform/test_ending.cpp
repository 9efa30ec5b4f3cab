// A request to end that the message loop cannot take, because the main thread
// is stuck (as it was in Qt's image conversion, waiting for a pool thread that
// was never started): the first SIGTERM still ends the program, with one line
// on stderr and status 1, once the loop has not taken it for a while.
#include <QSemaphore>

#include <gtest/gtest.h>

#include <csignal>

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
