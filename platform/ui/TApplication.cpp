#include "TApplication.h"

#include "AddressRoom.h"
#include "BusyWait.h"
#include "CommandLine.h"
#include "DisplayPlatform.h"
#include "Exception.h"
#include "MessageBox.h"
#include "ResourceMessages.h"
#include "TClipboard.h"
#include "TForm.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QSemaphore>
#include <QSocketNotifier>
#include <QThread>
#include <QThreadPool>
#include <QTranslator>
#include <QWindow>

#include <dlfcn.h>
#include <fontconfig/fontconfig.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace {

TApplication theApplication;

// Calls done once, after the window it watches has first been exposed and has
// painted what that showed.
class AfterFirstPaint : public QObject {
public:
    AfterFirstPaint(QWindow* window, std::function<void()> done) : QObject(window), done_(std::move(done))
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed()) {
            watched->removeEventFilter(this);
            // Queued: the exposure is painted and sent to the display first.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    const std::function<void()> done = std::move(done_);
                    deleteLater();
                    done();
                },
                Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> done_;
};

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

// What is not shown for want of memory is said on stderr in one line, and the
// program ends: it cannot go on without telling the user.
[[noreturn]] void endShortOfMemory(const char* what)
{
    std::fprintf(stderr, "reportprint: out of memory; ending (%s)\n", what);
    std::fflush(stderr);
    std::_Exit(1);
}

// Memory that cannot be had in a thread of the toolkit's own (its D-Bus
// thread, seen at start under an address-space limit) is not the program's to
// catch, and would end it with an abort and a core dump: it ends in one line.
[[noreturn]] void onTerminate()
{
    if (const std::exception_ptr error = std::current_exception()) {
        try {
            std::rethrow_exception(error);
        } catch (const std::bad_alloc&) {
            endShortOfMemory("in a thread of the toolkit");
        } catch (...) {
        }
    }
    std::abort();
}

// Room kept for telling the user: an error box after a command ran short of
// memory needs some itself (its window, its text in a Hangul font). Address
// space taken and never touched, so it costs no memory, given back for each
// error box and taken again after it.
constexpr std::size_t kReserveBytes = 64 << 20;
void* reserve = MAP_FAILED;

void keepReserve()
{
    if (reserve == MAP_FAILED)
        reserve = mmap(nullptr, kReserveBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
}

void releaseReserve()
{
    if (reserve != MAP_FAILED)
        munmap(reserve, kReserveBytes);
    reserve = MAP_FAILED;
}

// What the forms make ready once painted (TForm::Painted) only makes later
// commands quicker: it is left to the commands unless this much room is there.
constexpr std::size_t kRoomToPrepare = 64 << 20;

// Without room to tell the user what ran short later, the program does not start.
void keepReserveToStart()
{
    keepReserve();
    if (reserve == MAP_FAILED) {
        std::fputs("reportprint: not enough memory to start\n", stderr);
        std::_Exit(1);
    }
}

// Qt's image conversions and raster fills share their work out to a thread
// pool and wait for every piece; the pool does not check that a thread it
// starts has started, so a piece handed to a thread that could not be had is
// waited for forever. The pool's threads are therefore all started here and
// never let go, and the pool may start no more: later work only ever goes to
// them. Four convert the program's page as fast as one per processor does
// (measured: docs/performance.md), and their stacks are small: the pieces hold
// little. False when not all of them started within the bound.
constexpr int kMostPoolThreads = 4;
constexpr int kPoolStackBytes = 256 * 1024;
constexpr int kPoolStartMilliseconds = 5000;

bool startPoolThreads(QThreadPool* pool)
{
    const int threads = std::min(QThread::idealThreadCount(), kMostPoolThreads);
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

// The pools Qt's drawing shares its work out to: the global one, and from Qt
// 6.6 on QtGui's own, which the image conversions use instead. Qt offers the
// latter only in its private API (QThreadPoolPrivate::qtGuiInstance, made on
// first use); a toolkit without it has none.
std::vector<QThreadPool*> drawingPools()
{
    std::vector<QThreadPool*> pools{QThreadPool::globalInstance()};
    using Instance = QThreadPool* (*)();
    if (const auto guiInstance
        = reinterpret_cast<Instance>(dlsym(RTLD_DEFAULT, "_ZN18QThreadPoolPrivate13qtGuiInstanceEv")))
        if (QThreadPool* pool = guiInstance(); pool && pool != pools.front())
            pools.push_back(pool);
    return pools;
}

// Where Qt delivers events. An exception must not pass through its event loop;
// memory that cannot be had inside an event handler leaves that handler's
// widget half done, so the program ends (a command's own shortage is caught
// by HandleCommand and shown).
class Toolkit : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::bad_alloc&) {
            endShortOfMemory("while handling an event");
        }
    }
};

// The text the user is shown for an error: a shortage of the system's in the
// program's words, since the library's are English.
const char* textOf(const std::exception& error)
{
    if (dynamic_cast<const std::bad_alloc*>(&error))
        return messages::kNoMemory.c_str();
    const auto* system = dynamic_cast<const std::system_error*>(&error);
    if (system && system->code() == std::errc::resource_unavailable_try_again)
        return messages::kNoThread.c_str();
    return error.what();
}

// Signals reach the message loop through a socket pair.
int signalSockets[2] = {-1, -1};
std::atomic<int> signalsPending{0};
static_assert(std::atomic<int>::is_always_lock_free);

// A request the loop has not taken this long after it came finds the program
// stuck: it is ended then without it.
constexpr unsigned kEndTakenSeconds = 3;
// Taking the windows down waits on the display server; short of memory the
// X library has been seen to wait there for an answer that never came.
constexpr unsigned kShutdownSeconds = 10;

void onEndSignal(int)
{
    // A second request while the loop has not taken the first (it is blocked)
    // ends the program at once.
    if (signalsPending.exchange(1) != 0)
        _exit(0);
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(signalSockets[1], &byte, 1);
    alarm(kEndTakenSeconds);
    errno = saved;
}

void onEndNotTaken(int)
{
    static const char line[] = "reportprint: not answering; ended\n";
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, line, sizeof line - 1);
    _exit(1);
}

// What the toolkit says while it connects to the display is held back: when it
// cannot connect it ends the process, and then one line says why instead.
QStringList startupMessages;

void onStartupMessage(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type != QtFatalMsg) {
        startupMessages << text;
        return;
    }
    QString why = QStringLiteral("neither DISPLAY nor WAYLAND_DISPLAY is set");
    if (qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY"))
        why = startupMessages.isEmpty() ? text : startupMessages.first();
    std::fprintf(stderr, "reportprint: no display to show the window on (%s)\n", qPrintable(why.simplified()));
    std::_Exit(1);
}

} // namespace

TApplication* const Application = &theApplication;

TApplication::TApplication() = default;

TApplication::~TApplication() { Shutdown(); }

void TApplication::Initialize(int argc, const char* const* argv)
{
    commandLine_ = std::make_unique<CommandLine>(argc, argv);
    commandLine_->EndUnlessRun();
    keepReserveToStart();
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
    std::set_terminate(onTerminate);
    const QtMessageHandler previous = qInstallMessageHandler(onStartupMessage);
    ChooseDisplayPlatform();
    std::jthread fontConfiguration = readFontConfigurationAhead();
    toolkit_ = std::make_unique<Toolkit>(commandLine_->ToolkitArgc(), commandLine_->ToolkitArgv());
    if (fontConfiguration.joinable())
        fontConfiguration.join();
    qInstallMessageHandler(previous);
    for (const QString& message : std::exchange(startupMessages, {}))
        qWarning().noquote() << message;
    loadToolkitTranslations();
    Clipboard()->WatchInput();
    // On every window and on message boxes, whatever the desktop would give them.
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/resources/reportprint.png")));
    // Only the main form ends the run; the report window is never shown.
    QApplication::setQuitOnLastWindowClosed(false);
    watchSignals();
    const std::vector<QThreadPool*> pools = drawingPools();
    if (!std::all_of(pools.begin(), pools.end(), startPoolThreads)) {
        // The pool counts a thread that never ran: what it is given now may
        // wait for that one for good (drawing a message box too), and taking
        // the toolkit down waits for it as well.
        std::fputs("reportprint: not enough resources to start (no threads for drawing)\n", stderr);
        std::_Exit(1);
    }
}

// What the toolkit itself shows (the print dialog, the buttons of message
// boxes) speaks the session's language when Qt's translations for it are
// installed; the program's own texts are not translated.
void TApplication::loadToolkitTranslations()
{
    auto translations = std::make_unique<QTranslator>();
    if (translations->load(QLocale::system(), QStringLiteral("qtbase"), QStringLiteral("_"),
                           QLibraryInfo::path(QLibraryInfo::TranslationsPath))
        && QCoreApplication::installTranslator(translations.get()))
        toolkitTranslations_ = std::move(translations);
}

void TApplication::watchSignals()
{
    if (signalSockets[0] < 0 && socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalSockets) != 0)
        return;
    auto* notifier = new QSocketNotifier(signalSockets[0], QSocketNotifier::Read, toolkit_.get());
    QObject::connect(notifier, &QSocketNotifier::activated, toolkit_.get(), [this] {
        char bytes[16];
        while (read(signalSockets[0], bytes, sizeof bytes) > 0) {
        }
        alarm(0);
        signalsPending = 0;
        RequestEnd();
    });
    struct sigaction action {};
    action.sa_handler = onEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // A signal the program was started to ignore (nohup, a background job) stays ignored.
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction inherited {};
        if (sigaction(signal, nullptr, &inherited) == 0 && inherited.sa_handler != SIG_IGN)
            sigaction(signal, &action, nullptr);
    }
    action.sa_handler = onEndNotTaken;
    sigaction(SIGALRM, &action, nullptr);
}

void TApplication::adopt(std::unique_ptr<TForm> form, std::function<void()> forget)
{
    if (forms_.empty())
        QObject::connect(form.get(), &TForm::closed, toolkit_.get(), [this] { RequestEnd(); });
    forms_.push_back({std::move(form), std::move(forget)});
    formsFinished_ = false;
}

void TApplication::Run()
{
    if (TForm* main = MainForm()) {
        main->KeepOnScreen();
        // Making the window and its first paint take memory that Qt uses
        // without checking it got it (the X window's icon, seen with Qt 6.8):
        // the room kept for telling is theirs until the forms finish loading.
        releaseReserve();
        main->show();
        finishFormsOncePainted(main);
        QApplication::exec();
        if (startupFailure_)
            std::rethrow_exception(std::exchange(startupFailure_, nullptr));
    }
    Shutdown();
}

// The forms leave some of their loading for later (the pictures' pixels), so
// that the main form shows sooner; it is done once the main form has painted,
// and before any command, whichever comes first.
void TApplication::finishFormsOncePainted(TForm* main)
{
    if (QWindow* window = main->windowHandle())
        new AfterFirstPaint(window, [this] {
            if (!finishForms() || !roomFor(kRoomToPrepare))
                return;
            // Short of memory all the same, the commands do it when they need it.
            try {
                for (const OwnedForm& owned : forms_)
                    owned.form->Painted();
            } catch (const std::bad_alloc&) {
            }
        });
}

// A failure here is one of start-up: the loop ends, and Run hands it to the
// entry function.
bool TApplication::finishForms()
{
    if (formsFinished_)
        return true;
    if (startupFailure_)
        return false;
    keepReserveToStart();
    try {
        for (const OwnedForm& owned : forms_)
            owned.form->FinishLoading();
        formsFinished_ = true;
        return true;
    } catch (const std::exception&) {
        startupFailure_ = std::current_exception();
    } catch (...) {
        startupFailure_ = std::make_exception_ptr(Exception("알 수 없는 오류가 발생했습니다."));
    }
    RequestEnd();
    return false;
}

void TApplication::RequestEnd()
{
    ending_ = true;
    BusyWait::EndAll();
    // Leaves every loop, the nested ones of a command included; the command
    // then unwinds and the main loop returns.
    QCoreApplication::exit(0);
}

void TApplication::Shutdown()
{
    // Ending the program must not hang, whatever it waits on: past the bound
    // it ends as a program stuck at a request to end does.
    struct sigaction action {};
    action.sa_handler = onEndNotTaken;
    sigemptyset(&action.sa_mask);
    sigaction(SIGALRM, &action, nullptr);
    alarm(kShutdownSeconds);
    for (const std::function<void()>& stop : std::exchange(atShutdown_, {}))
        stop();
    later_.clear();
    while (!forms_.empty()) {
        forms_.back().forget();
        forms_.pop_back();
    }
    toolkitTranslations_.reset();
    toolkit_.reset();
    alarm(0);
}

bool TApplication::Busy() const { return BusyWait::Active(); }

void TApplication::AtShutdown(std::function<void()> stop) { atShutdown_.push_back(std::move(stop)); }

void TApplication::Later(std::function<void()> work)
{
    // The toolkit goes only after AtShutdown has stopped every other thread.
    QCoreApplication* toolkit = QCoreApplication::instance();
    if (!toolkit)
        return;
    QMetaObject::invokeMethod(
        toolkit,
        [this, work = std::move(work)]() mutable {
            later_.push_back(std::move(work));
            runLater();
        },
        Qt::QueuedConnection);
}

void TApplication::runLater()
{
    if (runningLater_)
        return;
    runningLater_ = true;
    while (commands_ == 0 && !ending_ && !later_.empty()) {
        const std::function<void()> work = std::move(later_.front());
        later_.pop_front();
        work();
    }
    runningLater_ = false;
}

QString TApplication::Title() const { return QApplication::applicationName(); }

void TApplication::ShowException(const std::exception& error)
{
    if (!toolkit_) {
        std::fprintf(stderr, "%s\n", textOf(error));
        return;
    }
    const char* text = textOf(error);
    releaseReserve();
    try {
        MessageBox box(QMessageBox::Critical, Title(), QString::fromUtf8(text), MainForm());
        box.exec();
    } catch (const std::bad_alloc&) {
        endShortOfMemory(text);
    }
    keepReserve();
}

void TApplication::HandleCommand(const std::function<void()>& command) noexcept
{
    if (!finishForms())
        return;
    ++commands_;
    try {
        command();
    } catch (const std::exception& error) {
        if (!ending_)
            ShowException(error);
    } catch (...) {
        if (!ending_)
            ShowException(Exception("알 수 없는 오류가 발생했습니다."));
    }
    // What waited for the command comes once the click that ran it has been handled.
    if (--commands_ == 0 && !later_.empty())
        QMetaObject::invokeMethod(toolkit_.get(), [this] { runLater(); }, Qt::QueuedConnection);
}
