#include "StartupGuard.h"

#include "ApplicationMessages.h"
#include "ProcessLimits.h"

#include <QDebug>
#include <QStringList>

#include <fontconfig/fontconfig.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <system_error>
#include <utility>

namespace {

// One guard at a time holds them.
QStringList held;

void onStartupMessage(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type != QtFatalMsg) {
        held << text;
        return;
    }
    QString why = QString::fromUtf8(messages::kNoDisplaySet);
    if (qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY"))
        why = held.isEmpty() ? text : held.first();
    std::fprintf(stderr, "%s (%s)\n", messages::kNoDisplay, qPrintable(why.simplified()));
    std::_Exit(1);
}

// Memory that cannot be had in a thread of the toolkit's own (its D-Bus
// thread, seen at start under an address-space limit) is not the program's to
// catch.
[[noreturn]] void onTerminate()
{
    if (const std::exception_ptr error = std::current_exception()) {
        try {
            std::rethrow_exception(error);
        } catch (const std::bad_alloc&) {
            processlimits::EndShortOfMemory(messages::kInToolkitThread);
        } catch (...) {
        }
    }
    std::abort();
}

// The first text measured or drawn needs the system's font configuration, about
// 5 ms of reading; a thread reads it while the toolkit starts (fontconfig lets
// one reader do it for all). It is joined before any window is built: building
// one may fork (the accessibility bridge looking for a session bus), and a
// child forked beside a thread in the middle of an allocation can hang in it
// under a sanitizer's allocator.
// Without a thread to spare it is read here and now.
std::jthread readFontConfigurationAhead()
{
    try {
        return std::jthread([] { FcInit(); });
    } catch (const std::system_error&) {
        FcInit();
        return {};
    }
}

} // namespace

StartupGuard::StartupGuard()
{
    std::set_terminate(onTerminate);
    previous_ = qInstallMessageHandler(onStartupMessage);
    fontConfiguration_ = readFontConfigurationAhead();
}

StartupGuard::~StartupGuard()
{
    if (fontConfiguration_.joinable())
        fontConfiguration_.join();
    qInstallMessageHandler(previous_);
    for (const QString& message : std::exchange(held, {}))
        qWarning().noquote() << message;
}
