#include "TApplication.h"

#include "BusyWait.h"
#include "Exception.h"
#include "MessageBox.h"
#include "TForm.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QSocketNotifier>
#include <QTranslator>
#include <QWindow>

#include <fontconfig/fontconfig.h>
#include <malloc.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <utility>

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
std::jthread readFontConfigurationAhead()
{
    return std::jthread([] { FcInit(); });
}

// Signals reach the message loop through a socket pair.
int signalSockets[2] = {-1, -1};
std::atomic<int> signalsPending{0};
static_assert(std::atomic<int>::is_always_lock_free);

void onEndSignal(int)
{
    // A second request while the loop has not taken the first (it is blocked)
    // ends the program at once.
    if (signalsPending.exchange(1) != 0)
        _exit(0);
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(signalSockets[1], &byte, 1);
    errno = saved;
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

void TApplication::Initialize()
{
    // The command line is not the program's input: the toolkit sees only the name.
    static int argc = 1;
    static char name[] = "reportprint";
    static char* argv[] = {name, nullptr};
    // A print passes the page through buffers of several megabytes (the device-
    // independent copy, the PDF engine's copy and its 16 MB work buffers). By
    // default glibc maps the largest afresh and gives the freed top of the heap
    // back after every print, so each print faults its pages in again (about
    // 1,600 page faults, 4 ms); kept, they are reused.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    const QtMessageHandler previous = qInstallMessageHandler(onStartupMessage);
    std::jthread fontConfiguration = readFontConfigurationAhead();
    toolkit_ = std::make_unique<QApplication>(argc, argv);
    fontConfiguration.join();
    qInstallMessageHandler(previous);
    for (const QString& message : std::exchange(startupMessages, {}))
        qWarning().noquote() << message;
    loadToolkitTranslations();
    // On every window and on message boxes, whatever the desktop would give them.
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/resources/reportprint.png")));
    // Only the main form ends the run; the report window is never shown.
    QApplication::setQuitOnLastWindowClosed(false);
    watchSignals();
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
        new AfterFirstPaint(window, [this] { finishForms(); });
}

// A failure here is one of start-up: the loop ends, and Run hands it to the
// entry function.
bool TApplication::finishForms()
{
    if (formsFinished_)
        return true;
    if (startupFailure_)
        return false;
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
    for (const std::function<void()>& stop : std::exchange(atShutdown_, {}))
        stop();
    later_.clear();
    while (!forms_.empty()) {
        forms_.back().forget();
        forms_.pop_back();
    }
    toolkitTranslations_.reset();
    toolkit_.reset();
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
        std::fprintf(stderr, "%s\n", error.what());
        return;
    }
    MessageBox box(QMessageBox::Critical, Title(), QString::fromUtf8(error.what()), MainForm());
    box.exec();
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
