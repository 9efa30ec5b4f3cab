// The guard of the toolkit's start, alone: what Qt says meanwhile is held and
// handed on at the end; when Qt gives up for want of a display, one line says
// why; and memory that cannot be had in a thread not the program's own ends
// it with one line.
#include "StartupGuard.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <ostream>
#include <thread>

namespace {

QStringList said;

void keep(QtMsgType, const QMessageLogContext&, const QString& text) { said << text; }

} // namespace

TEST(StartupGuard, HoldsWhatQtSaysUntilItsEnd)
{
    const QtMessageHandler before = qInstallMessageHandler(keep);
    said.clear();
    {
        const StartupGuard guard;
        qWarning("said while starting");
        qInfo("and this");
        EXPECT_TRUE(said.isEmpty());
    }
    EXPECT_EQ(said, (QStringList{QStringLiteral("said while starting"), QStringLiteral("and this")}));
    qWarning("said after");
    EXPECT_EQ(said.size(), 3);
    qInstallMessageHandler(before);
}

struct NoDisplayCase {
    const char* name;
    const char* display; // DISPLAY; nullptr: neither it nor WAYLAND_DISPLAY set
    const char* line;    // the line's end, a regular expression
};

void PrintTo(const NoDisplayCase& noDisplay, std::ostream* out) { *out << noDisplay.name; }

class NoDisplay : public testing::TestWithParam<NoDisplayCase> {};

// The toolkit says first why it could not connect, then that it gives up:
// the first is the reason.
TEST_P(NoDisplay, EndsWithOneLineThatSaysWhy)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const NoDisplayCase& noDisplay = GetParam();
    EXPECT_EXIT(
        {
            unsetenv("WAYLAND_DISPLAY");
            if (noDisplay.display)
                setenv("DISPLAY", noDisplay.display, 1);
            else
                unsetenv("DISPLAY");
            const StartupGuard guard;
            qWarning("could not connect to display");
            qFatal("This application failed to start");
        },
        testing::ExitedWithCode(1), std::string("^reportprint: no display to show the window on \\(") + noDisplay.line
                                        + "\\)\n$");
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, NoDisplay,
    testing::Values(NoDisplayCase{"DisplaySet", ":99", "could not connect to display"},
                    NoDisplayCase{"NoneSet", nullptr, "neither DISPLAY nor WAYLAND_DISPLAY is set"}),
    [](const testing::TestParamInfo<NoDisplayCase>& info) { return std::string(info.param.name); });

TEST(StartupGuard, ShortOfMemoryInAnotherThreadEndsWithOneLine)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            { const StartupGuard guard; }
            std::thread([] { throw std::bad_alloc(); }).join();
            std::exit(0);
        },
        testing::ExitedWithCode(1), "^reportprint: out of memory; ending \\(in a thread of the toolkit\\)\n$");
}
