// A driverless printer that announces itself on the network and has no queue
// yet, printed to as a new user would: the try-out printer (ippeveprinter)
// announced through the tests' DNS-SD stand-in on a private bus, found by the
// program's libcups and by a private scheduler that has no queue at all.
#include "Messages.h"
#include "PrintServiceMessages.h"
#include "TBitmap.h"
#include "TPrinter.h"
#include "Unit1.h"
#include "Unit2.h"
#include "support/ModalDriver.h"
#include "support/Pixels.h"
#include "support/PrintFixture.h"
#include "support/PrintQueue.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPrintDialog>

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <string>

namespace {

// The service names the printer after its announced name.
const std::string kAnnounced = "Office Printer";
const std::string kPrinter = "Office_Printer";
const QString kSucceeded = QString::fromUtf8(kPrintSucceeded);

std::string labDir() { return std::string(REPORT_DISCOVERED_DIR) + "/state"; }
std::string printedDir() { return std::string(REPORT_DISCOVERED_DIR) + "/printed"; }
std::string tryout() { return std::string(SOURCE_DIR) + "/tests/cups/tryout-printer.sh"; }

std::string firstLine(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readLine().trimmed().toStdString();
}

// The pages the printer received, oldest first (the try-out printer keeps each
// as a PDF named by the time it arrived).
QStringList printedPages()
{
    return QDir(QString::fromStdString(printedDir())).entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name);
}

std::string printedPage(const QString& name) { return printedDir() + "/" + name.toStdString(); }

// The queues the scheduler has now, as lpstat lists their devices.
std::string queues() { return queue::run("LC_ALL=C lpstat -v 2>/dev/null || true"); }

// Each test starts a fresh lab, with no queue made yet, and runs in a child
// process that has the lab's bus from its start: libdbus reads the bus
// addresses once per process, and the toolkit may have asked before the test.
class DiscoveredPrinter : public testing::Test {
protected:
    void SetUp() override
    {
        if (!qEnvironmentVariableIsSet("REPORTPRINT_TEST_CHILD")) {
            QDir(QString::fromStdString(printedDir())).removeRecursively();
            queue::run(tryout() + " start '" + labDir() + "' '" + printedDir() + "' --announced '" + kAnnounced
                       + "' >/dev/null");
            const std::string bus = firstLine(labDir() + "/dbus.address");
            ASSERT_FALSE(bus.empty()) << "the lab's bus";
            qputenv("DBUS_SYSTEM_BUS_ADDRESS", QByteArray::fromStdString(bus));
            queue::useServer(firstLine(labDir() + "/cups/server"));
            // The queue made for the printer has an IPP Everywhere PPD, whose
            // presets libcups' PPD cache never frees when Qt's dialog reads it
            // (a leak tests/lsan.supp names by that function): libcups is built
            // without frame pointers, so only the slow unwinder reaches it.
            const QByteArray sanitizer = qgetenv("ASAN_OPTIONS");
            qputenv("ASAN_OPTIONS", sanitizer + (sanitizer.isEmpty() ? "" : ":") + "fast_unwind_on_malloc=0");
        }
        if (ranInAProcessOfItsOwn(true)) {
            skipped_ = true;
            return;
        }
        Printer()->SetChoice({});
    }
    void TearDown() override
    {
        if (qEnvironmentVariableIsSet("REPORTPRINT_TEST_CHILD")) {
            Form2->hide();
            forgetFollowedJobs();
            Printer()->SetChoice({});
            return;
        }
        signalPrinter(SIGCONT);
        queue::run(tryout() + " stop '" + labDir() + "' >/dev/null 2>&1");
        queue::useHarness();
    }

    void signalPrinter(int signal)
    {
        const std::string pid = firstLine(labDir() + "/printer.pid");
        if (!pid.empty())
            ::kill(std::atoi(pid.c_str()), signal);
    }

    bool printerRunning()
    {
        const std::string pid = firstLine(labDir() + "/printer.pid");
        return !pid.empty() && ::kill(std::atoi(pid.c_str()), 0) == 0;
    }

    // A queue of the scheduler's own beside the announced printer, writing to
    // nowhere, made the service's default.
    void addQueue(const std::string& name)
    {
        queue::run("/usr/sbin/lpadmin -p " + name + " -E -v file:///dev/null -m lsb/usr/cupsfilters/Generic-PDF_Printer-PDF.ppd"
                   + " >/dev/null 2>&1 && /usr/sbin/lpadmin -d " + name);
    }

    // The one page the printer received, or a test failure.
    std::string onlyPage()
    {
        const QStringList pages = printedPages();
        EXPECT_EQ(pages.size(), 1) << pages.join(QLatin1Char(' ')).toStdString();
        return pages.isEmpty() ? std::string() : printedPage(pages.front());
    }

    // What the queue made for the printer prints: the page the capture is.
    void expectCapturePrinted()
    {
        const std::string pdf = onlyPage();
        if (pdf.empty())
            return;
        EXPECT_EQ(queue::pages(pdf), 1);
        const auto images = queue::images(pdf);
        ASSERT_EQ(images.size(), 1u);
        EXPECT_EQ(images[0].width, 832);
        EXPECT_EQ(images[0].height, 1000);
        const QImage page = Form1->GetFormImage()->Image();
        const QImage embedded = queue::firstImage(pdf);
        ASSERT_EQ(embedded.size(), page.size());
        EXPECT_EQ(firstDifference(upsideDown(embedded), page, page.rect()), QString());
    }

    // The printer's pages arrive a moment after the service took the job.
    bool pageArrives() { return runUntil([] { return !printedPages().isEmpty(); }); }

    bool skipped_ = false;
};

void choose(QWidget* dialog, const std::string& name)
{
    auto* printers = dialog->findChild<QComboBox*>(QStringLiteral("printers"));
    const int index = printers ? printers->findText(QString::fromStdString(name)) : -1;
    EXPECT_GE(index, 0) << name << " is listed in the dialog";
    if (index >= 0)
        printers->setCurrentIndex(index);
}

} // namespace

TEST_F(DiscoveredPrinter, PsinterOnTheOnlyPrinterMakesItsQueueAndPrintsThePage)
{
    if (skipped_)
        return;
    EXPECT_EQ(queues().find(kPrinter), std::string::npos) << "no queue before the first print";
    EXPECT_EQ(printDirect(), QStringList{kSucceeded});
    EXPECT_NE(queues().find(kPrinter), std::string::npos) << "the temporary queue was made";
    ASSERT_TRUE(pageArrives());
    expectCapturePrinted();
    EXPECT_TRUE(followingEnds());
}

TEST_F(DiscoveredPrinter, DefaultSavedInLpoptionsWinsOverTheServicesDefaultQueue)
{
    if (skipped_)
        return;
    PrivateHome home;
    home.save("Default " + kPrinter + "\n");
    // Named to come before the printer: it is the first one as well.
    addQueue("desk");
    const int before = queue::lastJobId("desk");
    EXPECT_EQ(printDirect(), QStringList{kSucceeded});
    ASSERT_TRUE(pageArrives());
    expectCapturePrinted();
    EXPECT_TRUE(queue::newJobs("desk", before, false).empty()) << "nothing on the service's default queue";
    EXPECT_TRUE(followingEnds());
}

TEST_F(DiscoveredPrinter, ChosenInTheDialogBesideAQueueItPrintsTheFormAndStaysCurrent)
{
    if (skipped_)
        return;
    addQueue("other");
    bool seen = false;
    {
        ModalDriver driver([&](QWidget* dialog) {
            if (auto* print = qobject_cast<QPrintDialog*>(dialog)) {
                seen = true;
                choose(print, kPrinter);
                return print->accept();
            }
            ModalDriver::accept(dialog);
        });
        Form2->Button3->click();
        EXPECT_TRUE(driver.messages().isEmpty()) << driver.messages().join(QLatin1Char('|')).toStdString();
    }
    ASSERT_TRUE(seen) << "the print dialog was shown";
    ASSERT_TRUE(pageArrives());
    const std::string pdf = onlyPage();
    ASSERT_FALSE(pdf.empty());
    const QImage bare = templateAsQtReadsIt();
    const QImage embedded = queue::firstImage(pdf);
    ASSERT_EQ(embedded.size(), bare.size());
    EXPECT_EQ(firstDifference(upsideDown(embedded), bare, bare.rect()), QString()) << "the bare form";
    EXPECT_EQ(Printer()->Choice().printer.name, kPrinter);
    EXPECT_TRUE(followingEnds());
}

TEST_F(DiscoveredPrinter, DialogOpensWhenTheAnnouncedPrinterIsTheOnlyOne)
{
    if (skipped_)
        return;
    bool seen = false;
    QString shown;
    {
        ModalDriver driver([&](QWidget* dialog) {
            if (auto* print = qobject_cast<QPrintDialog*>(dialog)) {
                seen = true;
                if (auto* printers = print->findChild<QComboBox*>(QStringLiteral("printers")))
                    shown = printers->currentText();
                return print->accept();
            }
            ModalDriver::accept(dialog);
        });
        Form2->Button3->click();
        EXPECT_TRUE(driver.messages().isEmpty()) << driver.messages().join(QLatin1Char('|')).toStdString();
    }
    ASSERT_TRUE(seen) << "the print dialog was shown";
    EXPECT_EQ(shown.toStdString(), kPrinter) << "it opens on the announced printer";
    EXPECT_TRUE(pageArrives());
    EXPECT_TRUE(followingEnds());
}

TEST_F(DiscoveredPrinter, AnnouncedButSilentPrinterIsSaidByNameAndNothingPrints)
{
    if (skipped_)
        return;
    signalPrinter(SIGSTOP);
    EXPECT_EQ(printDirect(), QStringList{QString::fromStdString(messages::printerUnreachable(kPrinter))});
    signalPrinter(SIGCONT);
    EXPECT_TRUE(printedPages().isEmpty());
    EXPECT_EQ(queue::run("LC_ALL=C lpstat -o 2>/dev/null || true"), "") << "no job waits";
}

TEST_F(DiscoveredPrinter, PrinterNoLongerAnnouncedIsSaidByNameAndNothingWaits)
{
    if (skipped_)
        return;
    EXPECT_EQ(printDirect(), QStringList{kSucceeded});
    ASSERT_TRUE(pageArrives());
    EXPECT_TRUE(followingEnds());
    // The printer goes: it withdraws its announcement; its queue stays a while.
    signalPrinter(SIGTERM);
    ASSERT_TRUE(runUntil([&] { return !printerRunning(); }));
    EXPECT_EQ(printDirect(), QStringList{QString::fromStdString(messages::printerUnreachable(kPrinter))});
    EXPECT_EQ(queue::run("LC_ALL=C lpstat -o 2>/dev/null || true"), "") << "no job waits for it";
}
