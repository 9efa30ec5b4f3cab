// A driverless printer that announces itself on the network and has no queue
// yet, printed to as a new user would: the try-out printer (ippeveprinter)
// announced through the tests' DNS-SD stand-in on a private bus, found by the
// program's libcups and by a private scheduler that has no queue at all.
#include "CupsPrinter.h"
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
#include <QElapsedTimer>
#include <QFile>
#include <QPrintDialog>

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace {

// The printer is shown by its announced name; the service names its queue
// after it, as libcups names what it finds.
const std::string kAnnounced = "Office Printer";
const std::string kPrinter = "Office_Printer";
const QString kSucceeded = QString::fromUtf8(kPrintSucceeded);

std::string labDir() { return std::string(REPORT_DISCOVERED_DIR) + "/state"; }
std::string printedDir() { return std::string(REPORT_DISCOVERED_DIR) + "/printed"; }
std::string printedDir(std::size_t n) { return n == 1 ? printedDir() : printedDir() + "-" + std::to_string(n); }
std::string tryout() { return std::string(SOURCE_DIR) + "/tests/cups/tryout-printer.sh"; }

std::string firstLine(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readLine().trimmed().toStdString();
}

// The pages the printer received, oldest first (the try-out printer keeps each
// as a PDF named by the time it arrived); of the Nth printer the lab announces.
QStringList printedPages(std::size_t n = 1)
{
    return QDir(QString::fromStdString(printedDir(n))).entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name);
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
            std::string announced;
            for (const std::string& name : announcedNames())
                announced += " --announced '" + name + "'";
            for (std::size_t n = 2; n <= announcedNames().size(); ++n)
                QDir(QString::fromStdString(printedDir(n))).removeRecursively();
            queue::run(tryout() + " start '" + labDir() + "' '" + printedDir() + "'" + announced + " >/dev/null");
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
        CupsPrinter::Current().SetChoice({});
    }
    void TearDown() override
    {
        if (qEnvironmentVariableIsSet("REPORTPRINT_TEST_CHILD")) {
            Form2->hide();
            forgetFollowedJobs();
            CupsPrinter::Current().SetChoice({});
            return;
        }
        for (std::size_t n = 1; n <= announcedNames().size(); ++n)
            signalPrinter(SIGCONT, n);
        queue::run(tryout() + " stop '" + labDir() + "' >/dev/null 2>&1");
        queue::useHarness();
    }

    // The printers the lab announces, by name: the first keeps its pages in
    // printedDir(), the Nth in printedDir(N).
    virtual std::vector<std::string> announcedNames() const { return {kAnnounced}; }

    void signalPrinter(int signal, std::size_t n = 1)
    {
        const std::string pid = firstLine(labDir() + "/printer" + (n == 1 ? "" : std::to_string(n)) + ".pid");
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
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(printDirect(), QStringList{kSucceeded});
    const qint64 said = clock.elapsed();
    EXPECT_NE(queues().find(kPrinter), std::string::npos) << "the temporary queue was made";
    ASSERT_TRUE(pageArrives());
    std::cout << "first print: the message after " << said << " ms, the page after " << clock.elapsed() << " ms\n";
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
                choose(print, kAnnounced);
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
    EXPECT_EQ(CupsPrinter::Current().Choice().printer.name, kAnnounced);
    EXPECT_TRUE(followingEnds());
}

TEST_F(DiscoveredPrinter, DialogOpensWhenTheAnnouncedPrinterIsTheOnlyOne)
{
    if (skipped_)
        return;
    bool seen = false;
    QString shown;
    QElapsedTimer clock;
    clock.start();
    {
        ModalDriver driver([&](QWidget* dialog) {
            if (auto* print = qobject_cast<QPrintDialog*>(dialog)) {
                seen = true;
                std::cout << "the dialog shown after " << clock.elapsed() << " ms\n";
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
    EXPECT_EQ(shown.toStdString(), kAnnounced) << "it opens on the announced printer, by its name";
    EXPECT_TRUE(pageArrives());
    EXPECT_TRUE(followingEnds());
}

TEST_F(DiscoveredPrinter, AnnouncedButSilentPrinterIsSaidByNameAndNothingPrints)
{
    if (skipped_)
        return;
    signalPrinter(SIGSTOP);
    EXPECT_EQ(printDirect(), QStringList{QString::fromStdString(messages::printerUnreachable(kAnnounced))});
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
    EXPECT_EQ(printDirect(), QStringList{QString::fromStdString(messages::printerUnreachable(kAnnounced))});
    EXPECT_EQ(queue::run("LC_ALL=C lpstat -o 2>/dev/null || true"), "") << "no job waits for it";
}

namespace {

// Printers whose names libcups' own rule would make one "_", beside one in ASCII.
const std::string kAccounts = "회계팀 프린터";
const std::string kStaff = "인사팀 프린터";

class PrintersByTheirNames : public DiscoveredPrinter {
protected:
    std::vector<std::string> announcedNames() const override { return {kAccounts, kStaff, kAnnounced}; }

    // The pages each printer received, in the order announcedNames gives.
    std::vector<int> pagesEach() const
    {
        std::vector<int> pages;
        for (std::size_t n = 1; n <= announcedNames().size(); ++n)
            pages.push_back(int(printedPages(n).size()));
        return pages;
    }
    // The pages the printers received come to total.
    bool pagesArrive(int total) const
    {
        return runUntil([&] {
            int all = 0;
            for (const int pages : pagesEach())
                all += pages;
            return all >= total;
        });
    }
};

TEST_F(PrintersByTheirNames, DialogListsEachByItsNameAndPrintsOnTheOneChosenFromBothCommands)
{
    if (skipped_)
        return;
    QStringList listed;
    QElapsedTimer clock;
    clock.start();
    {
        ModalDriver driver([&](QWidget* dialog) {
            if (auto* print = qobject_cast<QPrintDialog*>(dialog)) {
                std::cout << "the dialog shown with " << announcedNames().size() << " printers after "
                          << clock.elapsed() << " ms\n";
                if (auto* printers = print->findChild<QComboBox*>(QStringLiteral("printers")))
                    for (int i = 0; i < printers->count(); ++i)
                        listed << printers->itemText(i);
                choose(print, kStaff);
                return print->accept();
            }
            ModalDriver::accept(dialog);
        });
        Form2->Button3->click();
        EXPECT_TRUE(driver.messages().isEmpty()) << driver.messages().join(QLatin1Char('|')).toStdString();
    }
    listed.sort();
    QStringList expected;
    for (const std::string& name : announcedNames())
        expected << QString::fromStdString(name);
    expected.sort();
    EXPECT_EQ(listed, expected) << "each printer once, by the name it announces";
    ASSERT_TRUE(pagesArrive(1));
    EXPECT_EQ(pagesEach(), (std::vector<int>{0, 1, 0})) << "on the printer chosen only";
    EXPECT_EQ(CupsPrinter::Current().Choice().printer.name, kStaff);
    EXPECT_TRUE(followingEnds());
    // It stays current: Psinter prints there too.
    EXPECT_EQ(printDirect(), QStringList{kSucceeded});
    ASSERT_TRUE(pagesArrive(2));
    EXPECT_EQ(pagesEach(), (std::vector<int>{0, 2, 0}));
    EXPECT_TRUE(followingEnds());
}

TEST_F(PrintersByTheirNames, PsinterPrintsOnEachByItsNameThroughAQueueOfItsOwn)
{
    if (skipped_)
        return;
    CupsPrinter::Current().SetChoice({{kAccounts, ""}, {}});
    EXPECT_EQ(printDirect(), QStringList{kSucceeded});
    ASSERT_TRUE(pagesArrive(1));
    EXPECT_EQ(pagesEach(), (std::vector<int>{1, 0, 0}));
    CupsPrinter::Current().SetChoice({{kStaff, ""}, {}});
    EXPECT_EQ(printDirect(), QStringList{kSucceeded});
    ASSERT_TRUE(pagesArrive(2));
    EXPECT_EQ(pagesEach(), (std::vector<int>{1, 1, 0}));
    // Once more on the first, whose queue is made already.
    CupsPrinter::Current().SetChoice({{kAccounts, ""}, {}});
    EXPECT_EQ(printDirect(), QStringList{kSucceeded});
    ASSERT_TRUE(pagesArrive(3));
    EXPECT_EQ(pagesEach(), (std::vector<int>{2, 1, 0}));
    EXPECT_TRUE(followingEnds());
    const std::string made = queues();
    std::size_t count = 0;
    for (std::size_t at = made.find("device for "); at != std::string::npos; at = made.find("device for ", at + 1))
        ++count;
    EXPECT_EQ(count, 2u) << "a queue for each printer: " << made;
}

TEST_F(PrintersByTheirNames, SilentPrinterIsSaidByItsNameAndNothingPrintsAnywhere)
{
    if (skipped_)
        return;
    signalPrinter(SIGSTOP, 2);
    CupsPrinter::Current().SetChoice({{kStaff, ""}, {}});
    EXPECT_EQ(printDirect(), QStringList{QString::fromStdString(messages::printerUnreachable(kStaff))});
    signalPrinter(SIGCONT, 2);
    EXPECT_EQ(pagesEach(), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(queue::run("LC_ALL=C lpstat -o 2>/dev/null || true"), "") << "no job waits";
}

} // namespace
