#include "TApplication.h"

#include "AddressRoom.h"
#include "ApplicationMessages.h"
#include "BusyWait.h"
#include "CommandLine.h"
#include "DisplayPlatform.h"
#include "EndSignals.h"
#include "LoopWatch.h"
#include "Exception.h"
#include "MessageBox.h"
#include "ProcessLimits.h"
#include "ResourceMessages.h"
#include "StartupGuard.h"
#include "TClipboard.h"
#include "TForm.h"

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QWindow>

#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <system_error>
#include <utility>

namespace {

TApplication theApplication;

// Taking the windows down waits on the display server; short of memory the
// X library has been seen to wait there for an answer that never came.
constexpr unsigned kShutdownSeconds = 10;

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

// What the forms make ready once painted (TForm::Painted) only makes later
// commands quicker: it is left to the commands unless this much room is there.
constexpr std::size_t kRoomToPrepare = 64 << 20;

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
            processlimits::EndShortOfMemory(messages::kInEventHandler);
        }
    }
};

// The program's icon, from the pixels the build drew into the program (the
// 256-pixel one's ARGB words): a picture decoder and its plug-ins would cost
// the start several milliseconds. None when they are not there.
QIcon programIcon()
{
    constexpr int kIconSize = 256;
    QFile resource(QStringLiteral(":/resources/reportprint-256.argb"));
    if (!resource.open(QIODevice::ReadOnly))
        return {};
    const QByteArray pixels = resource.readAll();
    if (pixels.size() != kIconSize * kIconSize * 4)
        return {};
    const QImage image(reinterpret_cast<const uchar*>(pixels.constData()), kIconSize, kIconSize, QImage::Format_ARGB32);
    return QIcon(QPixmap::fromImage(image.copy()));
}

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

} // namespace

TApplication* const Application = &theApplication;

TApplication::TApplication() = default;

TApplication::~TApplication() { Shutdown(); }

void TApplication::Initialize(int argc, const char* const* argv)
{
    commandLine_ = std::make_unique<CommandLine>(argc, argv);
    commandLine_->EndUnlessRun();
    processlimits::KeepReserveToStart();
    processlimits::SetMemoryPolicy();
    processlimits::EnsureRoomToStartToolkit();
    // Before the guard's thread starts: setting the environment while another
    // thread reads it is a race.
    ChooseDisplayPlatform();
    processlimits::AwaitLastThreadsAtExit();
    {
        const StartupGuard guard;
        toolkit_ = std::make_unique<Toolkit>(commandLine_->ToolkitArgc(), commandLine_->ToolkitArgv());
    }
    loadToolkitTranslations();
    Clipboard()->WatchInput();
    // On every window and on message boxes, whatever the desktop would give them.
    QApplication::setWindowIcon(programIcon());
    // Only the main form ends the run; the report window is never shown.
    QApplication::setQuitOnLastWindowClosed(false);
    endsignals::Watch(toolkit_.get(), [this] { RequestEnd(); });
    processlimits::StartDrawingThreads();
    loopWatch_ = std::make_unique<LoopWatch>();
    if (!loopWatch_->Started()) {
        std::fputs(messages::kNoDrawingThreads, stderr);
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
        processlimits::ReleaseReserve();
        loopWatch_->Arm();
        main->show();
        finishFormsOncePainted(main);
        QApplication::exec();
        loopWatch_->Disarm();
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
            // Failing all the same (short of memory, the print module not
            // there), the commands do it when they need it, and tell the failure.
            try {
                for (const OwnedForm& owned : forms_)
                    owned.form->Painted();
            } catch (const std::exception&) {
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
    processlimits::KeepReserveToStart();
    try {
        for (const OwnedForm& owned : forms_)
            owned.form->FinishLoading();
        formsFinished_ = true;
        return true;
    } catch (const std::exception&) {
        startupFailure_ = std::current_exception();
    } catch (...) {
        startupFailure_ = std::make_exception_ptr(Exception(messages::kUnknownError));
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
    const endsignals::Bound bound(kShutdownSeconds);
    for (const std::function<void()>& stop : std::exchange(atShutdown_, {}))
        stop();
    later_.clear();
    while (!forms_.empty()) {
        forms_.back().forget();
        forms_.pop_back();
    }
    toolkitTranslations_.reset();
    loopWatch_.reset();
    const bool hadToolkit = toolkit_ != nullptr;
    toolkit_.reset();
    processlimits::EndDrawingThreads();
    if (hadToolkit)
        processlimits::NoteLastThreads();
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
    processlimits::ReleaseReserve();
    try {
        MessageBox box(QMessageBox::Critical, Title(), QString::fromUtf8(text), MainForm());
        box.exec();
    } catch (const std::bad_alloc&) {
        processlimits::EndShortOfMemory(text);
    }
    processlimits::KeepReserve();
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
            ShowException(Exception(messages::kUnknownError));
    }
    // What waited for the command comes once the click that ran it has been handled.
    if (--commands_ == 0 && !later_.empty())
        QMetaObject::invokeMethod(toolkit_.get(), [this] { runLater(); }, Qt::QueuedConnection);
}
