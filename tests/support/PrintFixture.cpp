/*
 * Drives the program's printing for tests and waits for what it sets off. Control passes through
 * the Qt event loop: runUntil turns it until a condition holds, while followingEnds and
 * forgetFollowedJobs also deliver what is still posted. Printer() and Form2 are shared by the
 * tests of one process; ranInAProcessOfItsOwn gives a test a fresh one. PrivateHome changes the
 * environment for as long as it lives.
 */
#include "PrintFixture.h"

#include "StretchBitmapToPage.h"
#include "TBitmap.h"
#include "TCanvas.h"
#include "Unit2.h"
#include "support/ModalDriver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QPrintDialog>
#include <QPushButton>
#include <QRectF>

#include <unistd.h>

void printBlackPage()
{
    QImage black(832, 1000, QImage::Format_RGB32);
    black.fill(Qt::black);
    const TBitmap bitmap(black);
    TPrinter& printer = *Printer();
    printer.BeginDoc();
    const TPrinter::AbortGuard abandon(printer);
    // EXPECT_TRUE does not leave the function, so EndDoc is reached even when the drawing reports
    // failure.
    EXPECT_TRUE(StretchBitmapToPage(bitmap, *printer.Canvas(), {0, 0}));
    printer.EndDoc();
}

void expectNear(const QRectF& seen, const QRectF& wanted, const std::string& what)
{
    const double tolerance = 0.6;
    EXPECT_NEAR(seen.left(), wanted.left(), tolerance) << what;
    EXPECT_NEAR(seen.top(), wanted.top(), tolerance) << what;
    EXPECT_NEAR(seen.right(), wanted.right(), tolerance) << what;
    EXPECT_NEAR(seen.bottom(), wanted.bottom(), tolerance) << what;
}

#include <QTimer>

void forgetFollowedJobs()
{
    Printer()->EndFollowing();
    // Has to exist before the events are processed: a modal dialog opened by one of them would
    // otherwise wait there for an answer.
    const ModalDriver driver;
    QCoreApplication::processEvents();
}

// The condition is tested before any event is processed, so one that already holds returns at
// once. The limit is looked at only between turns of about 20 ms.
bool runUntil(const std::function<bool()>& done)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > 30000) {
            ADD_FAILURE() << "not done after 30 s";
            return false;
        }
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

bool followingEnds()
{
    if (!runUntil([] { return !Printer()->Following(); }))
        return false;
    // What it told last was posted before it ended.
    QCoreApplication::processEvents();
    return true;
}

QStringList printDirect()
{
    // Made before the click, because click() returns only after the slots it calls, and with them
    // any modal dialog they run, have ended.
    ModalDriver driver;
    Form2->Button1->click();
    return driver.messages();
}

void showDialogOptions(QPrintDialog* dialog)
{
    // Qt adds "Options >>" to the dialog's buttons in the reset role, whatever
    // the language calls it.
    QAbstractButton* options = nullptr;
    for (QDialogButtonBox* buttons : dialog->findChildren<QDialogButtonBox*>())
        for (QAbstractButton* button : buttons->buttons())
            if (buttons->buttonRole(button) == QDialogButtonBox::ResetRole)
                options = button;
    ASSERT_NE(options, nullptr) << "no Options button";
    auto* tabs = dialog->findChild<QWidget*>(QStringLiteral("tabs"));
    ASSERT_NE(tabs, nullptr);
    // The button toggles the options, so clicking it while they are shown would hide them.
    if (!tabs->isVisible())
        options->click();
    ASSERT_TRUE(tabs->isVisible()) << "the options are shown";
}

// Lists names in the order of the table, once for each matching control. A control counts as
// visible only when its parents are too, so the options must be open first (showDialogOptions).
QStringList reachablePageRangeControls(QPrintDialog* dialog)
{
    static const char* const names[] = {"gbPrintRange",     "printAll",      "printRange",       "from",
                                        "to",               "pagesRadioButton", "pagesLineEdit", "printCurrentPage",
                                        "printSelection",   "pageSetCombo"};
    // Without this check, a dialog that lacks these names would give an empty list, just as one
    // with its controls hidden does.
    EXPECT_NE(dialog->findChild<QWidget*>(QStringLiteral("gbPrintRange")), nullptr) << "Qt's range group";
    QStringList reachable;
    for (const char* name : names)
        for (QWidget* control : dialog->findChildren<QWidget*>(QLatin1String(name)))
            if (control->isVisible() && control->isEnabled())
                reachable << QLatin1String(name);
    return reachable;
}

// True means the test has already run in a child process and the caller should return; false means
// the caller is to run the body here. The variable set for the child makes its own call return
// false, which ends the recursion.
bool ranInAProcessOfItsOwn(bool evenAlone)
{
    static const char kChild[] = "REPORTPRINT_TEST_CHILD";
    const testing::UnitTest& run = *testing::UnitTest::GetInstance();
    if (qEnvironmentVariableIsSet(kChild) || (!evenAlone && run.test_to_run_count() == 1))
        return false;
    const testing::TestInfo& test = *run.current_test_info();
    const QString filter = QStringLiteral("--gtest_filter=%1.%2")
                               .arg(QLatin1String(test.test_suite_name()), QLatin1String(test.name()));
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(kChild), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")), {filter});
    const bool ended = child.waitForFinished(100000);
    if (!ended)
        child.kill();
    // After a kill this waits for the process to be gone, so that its output and exit status are
    // final.
    child.waitForFinished();
    const std::string output = child.readAll().toStdString();
    EXPECT_TRUE(ended) << "the test's own process did not end within 100 s\n" << output;
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output;
    EXPECT_EQ(child.exitCode(), 0) << "in a process of its own:\n" << output;
    return true;
}

// The old values are saved in the initializers, before the body overwrites them. qgetenv gives an
// empty value for an unset variable too, hence the separate flag for CUPS_SERVERROOT.
PrivateHome::PrivateHome()
    : saved_(qgetenv("HOME")), savedServerRoot_(qgetenv("CUPS_SERVERROOT")),
      hadServerRoot_(qEnvironmentVariableIsSet("CUPS_SERVERROOT"))
{
    qputenv("HOME", home_.path().toLocal8Bit());
    QDir(home_.path()).mkpath(QStringLiteral(".cups"));
    // Root's saved options are the system's (CUPS_SERVERROOT/lpoptions), and
    // libcups 2.4.18 no longer reads root's ~/.cups/lpoptions at all: the
    // same file serves as both.
    if (geteuid() == 0)
        qputenv("CUPS_SERVERROOT", home_.filePath(QStringLiteral(".cups")).toLocal8Bit());
}

PrivateHome::~PrivateHome()
{
    qputenv("HOME", saved_);
    if (hadServerRoot_)
        qputenv("CUPS_SERVERROOT", savedServerRoot_);
    else
        qunsetenv("CUPS_SERVERROOT");
}

// Replaces what an earlier call saved. The .cups directory must exist already, as the constructor
// sees to, since opening a file creates no directories.
void PrivateHome::save(const std::string& lpoptions)
{
    QFile file(home_.filePath(QStringLiteral(".cups/lpoptions")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray::fromStdString(lpoptions));
}

void makeActiveWindow(QWidget* window)
{
    // Qt 6.5 deprecates the call for programs, which ask the window system
    // (QWidget::activateWindow); a test stands in for the window system.
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    QApplication::setActiveWindow(window);
    // Ends the suppression, so that deprecated calls elsewhere are still reported.
    QT_WARNING_POP
}
