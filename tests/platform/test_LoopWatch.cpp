// The loop's watch, alone: a loop that stops answering ends the program with
// one line and status 1, saying when no thread could be had (what leaves Qt's
// drawing waiting for good); a loop that turns, or one the watch was told to
// leave alone, goes on.
#include "LoopWatch.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include "AddressSpace.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

constexpr unsigned kBound = 2;

// Waits for good without turning any loop: only the watch can end this.
[[noreturn]] void stuck()
{
    for (;;)
        pause();
}


// The stack a thread started without attributes gets, as Qt's pools start theirs.
std::size_t defaultStackBytes()
{
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    std::size_t bytes = 0;
    pthread_attr_getstacksize(&attributes, &bytes);
    pthread_attr_destroy(&attributes);
    return bytes;
}

int argc = 1;
char name[] = "loop_watch";
char* argv[] = {name, nullptr};

} // namespace

// In the death test's child: an application with a watch over its loop, for body.
template <class Body>
void watched(Body body)
{
    QCoreApplication toolkit(argc, argv);
    LoopWatch watch(kBound);
    if (!watch.Started())
        std::exit(2);
    body(watch);
}

TEST(LoopWatch, AStuckLoopEndsTheProgramWithOneLine)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(watched([](LoopWatch& watch) {
                    watch.Arm();
                    stuck();
                }),
                testing::ExitedWithCode(1), "^reportprint: not answering; ended\n$");
}

TEST(LoopWatch, WithoutAThreadToBeHadItSaysSo)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(watched([](LoopWatch& watch) {
                    // Room for the watch's own work, not for another thread's stack.
                    struct rlimit room {};
                    room.rlim_cur = room.rlim_max = addressSpace() + defaultStackBytes() / 2;
                    setrlimit(RLIMIT_AS, &room);
                    watch.Arm();
                    stuck();
                }),
                testing::ExitedWithCode(1),
                "^reportprint: not answering \\(no thread could be had for drawing\\); ended\n$");
}

TEST(LoopWatch, ATurningLoopOrOneLeftAloneGoesOn)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(watched([](LoopWatch& watch) {
                    QEventLoop loop;
                    const auto turnFor = [&loop](unsigned seconds) {
                        QTimer::singleShot(std::chrono::seconds(seconds), &loop, &QEventLoop::quit);
                        loop.exec();
                    };
                    watch.Arm();
                    turnFor(3 * kBound);
                    watch.Disarm();
                    sleep(3 * kBound);
                    watch.Arm();
                    turnFor(3 * kBound);
                    std::exit(0);
                }),
                testing::ExitedWithCode(0), "");
}
