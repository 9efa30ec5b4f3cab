// The signals asking the program to end, alone, without the application: each
// reaches the loop once and the bound on taking it is lifted; a second one
// before the loop took the first ends at once; one not taken ends the program
// stuck; one ignored at start stays ignored; and a bound on ending holds only
// while it lives. Signals are the process's: each case that raises one runs
// in a child process of its own.
#include "EndSignals.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {

// The child's verdict, in a status of its own (a request that ends the
// program ends it with 0): kRight, or 2 and why on stderr.
constexpr int kRight = 7;

[[noreturn]] void endChild(bool right, const char* why)
{
    if (!right)
        std::fputs(why, stderr);
    std::_Exit(right ? kRight : 2);
}

[[noreturn]] void waitForGood()
{
    for (;;)
        pause();
}

int argc = 1;
char name[] = "test";
char* argv[] = {name, nullptr};

} // namespace

class EndSignals : public testing::TestWithParam<int> {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_P(EndSignals, ReachTheLoopOnce)
{
    EXPECT_EXIT(
        {
            QCoreApplication loop(argc, argv);
            int taken = 0;
            endsignals::Watch(&loop, [&] {
                ++taken;
                loop.quit();
            });
            std::raise(GetParam());
            loop.exec();
            const bool once = taken == 1;
            // The bound on taking it is lifted: no alarm is left.
            const bool unbound = alarm(0) == 0;
            // And the next request is a first one again, not a second.
            std::raise(GetParam());
            loop.exec();
            endChild(once && unbound && taken == 2, once ? (unbound ? "the next request was not taken\n"
                                                                    : "an alarm was left after the request was taken\n")
                                                         : "the request was not taken once\n");
        },
        testing::ExitedWithCode(kRight), "");
}

INSTANTIATE_TEST_SUITE_P(Requests, EndSignals, testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const testing::TestParamInfo<int>& info) { return std::string(sigabbrev_np(info.param)); });

TEST_F(EndSignals, SecondBeforeTheFirstIsTakenEndsAtOnce)
{
    EXPECT_EXIT(
        {
            QCoreApplication loop(argc, argv);
            endsignals::Watch(&loop, [] {});
            std::raise(SIGTERM);
            std::raise(SIGINT);
            endChild(false, "the second request did not end the program\n");
        },
        testing::ExitedWithCode(0), "^$");
}

TEST_F(EndSignals, NotTakenEndsTheProgramStuck)
{
    EXPECT_EXIT(
        {
            QCoreApplication loop(argc, argv);
            endsignals::Watch(&loop, [] {});
            std::raise(SIGTERM);
            waitForGood();
        },
        testing::ExitedWithCode(1), "^reportprint: not answering; ended\n$");
}

TEST_F(EndSignals, IgnoredAtStartStaysIgnored)
{
    EXPECT_EXIT(
        {
            std::signal(SIGHUP, SIG_IGN);
            QCoreApplication loop(argc, argv);
            bool taken = false;
            endsignals::Watch(&loop, [&] { taken = true; });
            std::raise(SIGHUP);
            QCoreApplication::processEvents();
            struct sigaction now {};
            sigaction(SIGHUP, nullptr, &now);
            endChild(now.sa_handler == SIG_IGN && !taken, "SIGHUP, ignored at start, is handled now\n");
        },
        testing::ExitedWithCode(kRight), "");
}

TEST_F(EndSignals, BoundOnEndingHoldsWhileItLives)
{
    EXPECT_EXIT(
        {
            const endsignals::Bound bound(1);
            waitForGood();
        },
        testing::ExitedWithCode(1), "^reportprint: not answering; ended\n$");
    {
        const endsignals::Bound bound(60);
    }
    EXPECT_EQ(alarm(0), 0u);
}
