#include "BusyWait.h"

#include "Exception.h"
#include "FaultPoint.h"
#include "ResourceMessages.h"

#include <QCursor>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>

#include <QThread>

#include <atomic>
#include <exception>
#include <future>
#include <system_error>
#include <thread>

namespace {

// Both are only touched on the thread the toolkit runs on.
int waiting = 0;
bool ending = false;
int asking = 0; // questions to the person under way

// Holds off what the user does while a command waits: no click is queued into
// a second command. Paint, timer and window-system events go on.
class InputBlocker : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (asking > 0)
            return QObject::eventFilter(watched, event);
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Shortcut:
        case QEvent::ShortcutOverride:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
            return true;
        default:
            return QObject::eventFilter(watched, event);
        }
    }
};

// The thread the work runs on. One that cannot be started (the system is out
// of threads or of memory for its stack) is an error of the layer, shown as
// any other; nothing has run then.
template <class Work>
std::jthread startWorker(Work&& work)
{
    try {
        if (faults::fails(faults::Point::StartThread))
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        return std::jthread(std::forward<Work>(work));
    } catch (const std::system_error&) {
        throw Exception(messages::kNoThread);
    }
}

} // namespace

bool BusyWait::Active() { return waiting > 0; }

void BusyWait::EndAll() { ending = true; }

void BusyWait::Ask(const std::function<void()>& question)
{
    QCoreApplication* application = QCoreApplication::instance();
    if (!application) {
        question();
        return;
    }
    // Input reaches the question's window; the busy cursor is not over it.
    const auto ask = [&question] {
        struct Asking {
            Asking()
            {
                ++asking;
                if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
                    QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
            }
            ~Asking()
            {
                if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
                    QGuiApplication::restoreOverrideCursor();
                --asking;
            }
        } during;
        question();
    };
    if (QThread::currentThread() == application->thread()) {
        ask();
        return;
    }
    // The UI thread serves posted calls all through a wait.
    std::promise<void> answered;
    QMetaObject::invokeMethod(
        application,
        [&] {
            try {
                ask();
                answered.set_value();
            } catch (...) {
                answered.set_exception(std::current_exception());
            }
        },
        Qt::QueuedConnection);
    answered.get_future().get();
}

void BusyWait::Run(const std::function<void()>& work, const std::function<void()>& interrupt)
{
    if (!QGuiApplication::instance()) {
        work();
        return;
    }
    std::exception_ptr failure;
    std::atomic<bool> finished{false};
    QEventLoop loop;
    // Joined on every way out of this function, before loop goes.
    std::jthread worker = startWorker([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        finished = true;
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    ++waiting;
    InputBlocker blocker;
    QGuiApplication::instance()->installEventFilter(&blocker);
    QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    // exec returns -1 at once once every loop has been told to end.
    while (!finished && !ending && loop.exec() != -1) {
    }
    if (!finished) {
        interrupt();
        // The windows still paint until work has returned.
        while (!finished)
            loop.processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::ExcludeUserInputEvents);
    }
    QGuiApplication::restoreOverrideCursor();
    QGuiApplication::instance()->removeEventFilter(&blocker);
    --waiting;
    worker.join();
    if (failure)
        std::rethrow_exception(failure);
}
