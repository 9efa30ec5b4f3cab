#include "CupsDestination.h"
#include "CupsPrinter.h"
#include "Exception.h"
#include "TBitmap.h"
#include "TCanvas.h"
#include "TPrinter.h"
#include "Messages.h"
#include "PdfImage.h"
#include "PrintServiceMessages.h"
#include "Unit1.h"
#include "Unit2.h"
#include "StretchBitmapToPage.h"
#include "support/ModalDriver.h"
#include "support/Pixels.h"
#include "support/PrintFixture.h"
#include "support/PrintQueue.h"
#include "support/SocketProxy.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QEventLoop>
#include <QMouseEvent>
#include <QTimer>
#include <QLineEdit>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QTemporaryDir>

#include <cups/cups.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

namespace {

// The queue a print goes to while no printer has been chosen, that is while the choice holds an
// empty name; kSecond is reached only by choosing it.
const std::string kDefault = "report-pdf";
const std::string kSecond = "second-pdf";
const QString kSucceeded = QString::fromUtf8(kPrintSucceeded);
const QString kFailed = QString::fromUtf8(kPrintFailed);

// Shows the report window as it is at the moment of the call, so an expected image has to be taken
// while the window still looks as it did for the print.
QImage capture() { return Form1->GetFormImage()->Image(); }

// The printable area of the harness's Letter queue, seen at one sample per
// source pixel. Its Letter page is 612 x 792 points with the printable area
// (18, 36)-(594, 756): 576 x 720 points for 832 x 1000 pixels. The page is
// rendered four times larger, where poppler stops smoothing enlarged images,
// and sampled at the centre of each 4 x 4 block.
QImage printableAreaAsPixels(const std::string& pdf)
{
    // The directory and the PNG in it vanish when the function returns; the image has been loaded
    // into memory by then.
    QTemporaryDir dir;
    const std::string png = dir.path().toStdString() + "/page";
    // The axes scale differently, so both are given. Across, 3328 / 576 = 5.78 pixels per point,
    // which makes the page 612 x 5.78 = 3536 wide and the left margin 18 x 5.78 = 104. Down, 4000
    // / 720 = 5.56, which gives 4400 and 200. The crop is then exactly the printable area at four
    // times 832 x 1000.
    queue::run("pdftoppm -png -singlefile -scale-to-x 3536 -scale-to-y 4400 -x 104 -y 200 -W 3328 -H 4000 '" + pdf
               + "' '" + png + "'");
    const QImage large = QImage(QString::fromStdString(png + ".png")).convertToFormat(QImage::Format_RGB32);
    // A failed rendering leaves a null image here. It is returned as it is, so that the caller's
    // size check reports it instead of the loop below reading outside the image.
    if (large.size() != QSize(3328, 4000))
        return large;
    QImage area(832, 1000, QImage::Format_RGB32);
    // Column 0 is read at 2 and column 831 at 3326, inside the width of 3328; the last row is read
    // at 3998 of 4000.
    for (int y = 0; y < 1000; ++y)
        for (int x = 0; x < 832; ++x)
            area.setPixel(x, y, large.pixel(4 * x + 2, 4 * y + 2));
    return area;
}

// Picks the printer by its visible name in the combo box that Qt's print dialog calls "printers".
// A missing box or name is recorded as a failure without stopping, because the caller still has to
// close the dialog or its modal loop would never end.
void choosePrinter(QWidget* dialog, const std::string& name)
{
    auto* printers = dialog->findChild<QComboBox*>(QStringLiteral("printers"));
    const int index = printers ? printers->findText(QString::fromStdString(name)) : -1;
    EXPECT_GE(index, 0) << name;
    if (index >= 0)
        printers->setCurrentIndex(index);
}

// Tests here stop the scheduler, remove, pause, reject or break queues and
// change their defaults; each is put back after the test, however it ended.
class Printing : public PrintFixture {
protected:
    // Runs after a failed ASSERT too, which is why tests may return early without putting queues
    // back themselves. The base fixture comes last, once this class has undone its own changes.
    void TearDown() override
    {
        // The test of two hundred commands shows the window and can return before its own hide.
        Form2->hide();
        forgetFollowedJobs();
        queue::restoreHarness();
        PrintFixture::TearDown();
    }
};

} // namespace

TEST_F(Printing, PsinterPrintsOnePageOfTheCaptureOverThePrintableAreaThenSucceeds)
{
    const int before = queue::lastJobId(kDefault);
    ModalDriver driver;
    Form2->Button1->click();
    EXPECT_EQ(driver.messages(), QStringList{kSucceeded});
    EXPECT_EQ(driver.dialogs(), 1) << "no dialog before printing";

    const auto jobs = queue::newJobs(kDefault, before);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].state, IPP_JSTATE_COMPLETED);
    const std::string pdf = queue::output(kDefault);
    EXPECT_EQ(queue::pages(pdf), 1);
    EXPECT_TRUE(queue::pageSize(pdf).startsWith(QStringLiteral("612 x 792"))) << "the queue's Letter, not the locale's A4";
    const auto images = queue::images(pdf);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].width, 832);
    EXPECT_EQ(images[0].height, 1000);
    EXPECT_NE(images[0].encoding, "jpeg");
    EXPECT_EQ(images[0].interpolate, "no");

    const QImage page = capture();
    const QImage embedded = queue::firstImage(pdf);
    ASSERT_EQ(embedded.size(), page.size());
    EXPECT_EQ(firstDifference(upsideDown(embedded), page, page.rect()), QString())
        << "the embedded image is the capture, rows stored bottom-up";
    // Colours may be rounded a little by the renderer; a shift of even one
    // pixel would put black borders where the light fill is, far beyond this.
    const QImage area = printableAreaAsPixels(pdf);
    ASSERT_EQ(area.size(), page.size());
    EXPECT_EQ(firstDifference(area, page, page.rect(), 8), QString()) << "the capture fills the printable area";
}

TEST_F(Printing, DialogPrintsTheBareTemplateOnTheChosenPrinterAndSaysNothing)
{
    const int before = queue::lastJobId(kSecond);
    QStringList rangeUsable{QStringLiteral("(not looked at)")};
    {
        ModalDriver driver([&](QWidget* dialog) {
            auto* print = qobject_cast<QPrintDialog*>(dialog);
            if (!print) {
                ADD_FAILURE() << "unexpected dialog " << dialog->metaObject()->className();
                return ModalDriver::accept(dialog);
            }
            EXPECT_EQ(print->printer()->fromPage(), 1);
            EXPECT_EQ(print->printer()->toPage(), 1);
            EXPECT_EQ(print->minPage(), 1);
            EXPECT_EQ(print->maxPage(), 1);
            EXPECT_FALSE(print->testOption(QAbstractPrintDialog::PrintToFile));
            EXPECT_FALSE(print->testOption(QAbstractPrintDialog::PrintPageRange));
            EXPECT_FALSE(print->testOption(QAbstractPrintDialog::PrintSelection));
            // Out of reach for good, not only folded away with the dialog's options.
            showDialogOptions(print);
            rangeUsable = reachablePageRangeControls(print);
            choosePrinter(dialog, kSecond);
            print->accept();
        });
        Form2->Button3->click();
        EXPECT_EQ(rangeUsable, QStringList()) << "no page range a user can reach";
        EXPECT_EQ(driver.dialogs(), 1);
        EXPECT_TRUE(driver.messages().isEmpty());
    }

    const auto jobs = queue::newJobs(kSecond, before);
    ASSERT_EQ(jobs.size(), 1u);
    const std::string pdf = queue::output(kSecond);
    EXPECT_EQ(queue::pages(pdf), 1);
    const QImage embedded = queue::firstImage(pdf);
    const QImage bare = templateAsQtReadsIt();
    ASSERT_EQ(embedded.size(), bare.size());
    EXPECT_EQ(firstDifference(upsideDown(embedded), bare, bare.rect()), QString())
        << "the template, without labels";

    // The printer confirmed in the dialog stays current for the next direct print.
    EXPECT_EQ(CupsPrinter::Current().Choice().printer.name, kSecond);
    const int defaultBefore = queue::lastJobId(kDefault);
    const int secondBefore = queue::lastJobId(kSecond);
    EXPECT_EQ(printDirect(), QStringList{kSucceeded});
    EXPECT_EQ(queue::newJobs(kSecond, secondBefore).size(), 1u);
    EXPECT_TRUE(queue::newJobs(kDefault, defaultBefore, false).empty());
}

TEST_F(Printing, CancelledDialogPrintsNothingAndKeepsThePrinter)
{
    const int before = queue::lastJobId(kDefault) + queue::lastJobId(kSecond);
    ModalDriver driver([](QWidget* dialog) {
        choosePrinter(dialog, kSecond);
        ModalDriver::reject(dialog);
    });
    Form2->Button3->click();
    EXPECT_EQ(driver.dialogs(), 1);
    EXPECT_TRUE(driver.messages().isEmpty());
    EXPECT_EQ(CupsPrinter::Current().Choice().printer.name, "") << "still the service's default";
    EXPECT_EQ(queue::lastJobId(kDefault) + queue::lastJobId(kSecond), before);
}

TEST_F(Printing, RejectingQueueShowsTheServiceErrorAndLeavesNoJob)
{
    // The reason given here is the text the message must contain, which shows that the service's
    // own words reach the user.
    queue::admin("cupsreject -r 'closed for the test' " + kDefault);
    const int before = queue::lastJobId(kDefault);
    const QStringList shown = printDirect();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].contains(QStringLiteral("closed for the test"))) << shown[0].toStdString();
    EXPECT_FALSE(shown.contains(kSucceeded));
    EXPECT_FALSE(shown.contains(kFailed));
    EXPECT_TRUE(queue::newJobs(kDefault, before, false).empty());
}

TEST_F(Printing, QueueRefusingTheFinishedDocumentIsAnErrorNotASuccess)
{
    const int before = queue::lastJobId(kDefault);
    TPrinter& printer = *Printer();
    // The queue still accepts jobs when the document begins and is closed only before EndDoc, so
    // the refusal meets the finished document and not the opening checks.
    printer.BeginDoc();
    queue::admin("cupsreject " + kDefault);
    try {
        printer.EndDoc();
        FAIL() << "EndDoc reported success";
    } catch (const Exception& error) {
        EXPECT_NE(std::string(error.what()).find("인쇄 작업을 보낼 수 없습니다"), std::string::npos) << error.what();
    }
    // The failed EndDoc must also leave the printing state, or the shared printer would stay in
    // the middle of a document for whatever prints next.
    EXPECT_FALSE(printer.Printing());
    EXPECT_TRUE(queue::newJobs(kDefault, before, false).empty());
}

TEST_F(Printing, PausedQueueHoldsTheJobAndPrintsItWhenEnabled)
{
    queue::admin("cupsdisable " + kDefault);
    const int before = queue::lastJobId(kDefault);
    ModalDriver driver;
    Form2->Button1->click();
    // The page was handed over; then that it waits is said, in the scheduler's word for a paused queue.
    const QStringList told{kSucceeded, QString::fromStdString(messages::printerStopped(kDefault, "Paused"))};
    // The second message comes from following the job after the click has returned, so the event
    // loop has to run until it arrives.
    ASSERT_TRUE(runUntil([&] { return driver.messages().size() == 2; }));
    EXPECT_EQ(driver.messages(), told);
    // The queue is still disabled, so the job cannot finish; passing false takes the jobs as they
    // stand.
    auto held = queue::newJobs(kDefault, before, false);
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].state, IPP_JSTATE_PENDING);
    queue::admin("cupsenable " + kDefault);
    const auto done = queue::newJobs(kDefault, before);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].state, IPP_JSTATE_COMPLETED);
    EXPECT_EQ(queue::pages(queue::output(kDefault)), 1);
    // Once the following has ended no late message can come from it, which is what gives the check
    // below its meaning.
    ASSERT_TRUE(followingEnds());
    EXPECT_EQ(driver.messages(), told) << "nothing more once it printed";
}

// After a print on the default queue's Letter, upright: the same pixels,
// stretched over this page's printable area, not the last one's.
TEST_F(Printing, DestinationDefaultsDecidePageAndOrientation)
{
    const QImage page = capture();
    EXPECT_EQ(printDirect(), QStringList{kSucceeded});
    queue::admin("lpadmin -p " + kSecond + " -o media-default=iso_a5_148x210mm -o orientation-requested-default=4");
    CupsPrinter::Current().SetChoice({kSecond, "", {}});
    const int width = Printer()->PageWidth(), height = Printer()->PageHeight();
    EXPECT_GT(width, height) << "landscape: the page is wider than tall";
    const int dpi = CupsPrinter::Current().Describe(CupsPrinter::Current().Choice())->page().dpi;

    const int before = queue::lastJobId(kSecond);
    EXPECT_EQ(printDirect(), QStringList{kSucceeded});
    ASSERT_EQ(queue::newJobs(kSecond, before).size(), 1u);
    const std::string pdf = queue::output(kSecond);
    EXPECT_TRUE(queue::pageSize(pdf).contains(QStringLiteral("A5"))) << queue::pageSize(pdf).toStdString();
    const auto images = queue::images(pdf);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].width, 832) << "the image itself is not rotated";
    EXPECT_LT(images[0].xppi, images[0].yppi) << "stretched wider than tall";
    EXPECT_NEAR(images[0].xppi, 832.0 * dpi / width, 1) << "over the printable width";
    EXPECT_NEAR(images[0].yppi, 1000.0 * dpi / height, 1) << "and height";
    const QImage embedded = queue::firstImage(pdf);
    ASSERT_EQ(embedded.size(), page.size());
    EXPECT_EQ(firstDifference(upsideDown(embedded), page, page.rect()), QString());
}

// Nothing in the program changes the report window; if anything did, the next
// print shows the page as it is then, not as an earlier print made it.
TEST_F(Printing, ReportChangedSinceTheLastPrintIsPrintedAsItIsNow)
{
    const QImage unchanged = capture();
    EXPECT_EQ(printDirect(), QStringList{kSucceeded});
    const QString caption = Form1->Label16->text();
    Form1->Label16->setText(QStringLiteral("Label9"));
    const QImage changed = capture();
    const int before = queue::lastJobId(kDefault);
    const QStringList shown = printDirect();
    Form1->Label16->setText(caption);
    EXPECT_EQ(shown, QStringList{kSucceeded});
    ASSERT_NE(changed, unchanged);
    ASSERT_EQ(queue::newJobs(kDefault, before).size(), 1u);
    const QImage embedded = upsideDown(queue::firstImage(queue::output(kDefault)));
    EXPECT_EQ(firstDifference(embedded, changed, changed.rect()), QString());
    EXPECT_EQ(capture(), unchanged) << "the report window is put back";
}

// What the control window does once it has painted makes the page ready: the
// first print after it makes no image of its own.
TEST_F(Printing, PagePreparedOncePaintedIsTheOnePsinterPlaces)
{
    // Two unrelated images go through first, so that a page kept from an earlier test is not found
    // again; the count would then not rise when the window has painted.
    for (const QRgb colour : {qRgb(255, 0, 0), qRgb(0, 0, 255)}) {
        QImage other(8, 8, QImage::Format_RGB32);
        other.fill(colour);
        PdfImage::of(other);
    }
    const std::uint64_t before = PdfImage::made();
    Form2->Painted();
    EXPECT_EQ(PdfImage::made(), before + 1) << "the page is made once it has painted";
    EXPECT_EQ(printDirect(), QStringList{kSucceeded});
    EXPECT_EQ(PdfImage::made(), before + 1) << "the print placed the page made before";
}

TEST_F(Printing, AbortAndErrorsHalfWaySendNothing)
{
    const int before = queue::lastJobId(kDefault);
    TPrinter& printer = *Printer();
    printer.BeginDoc();
    // Something is drawn before the abort, so the document thrown away is not an empty one.
    EXPECT_TRUE(StretchBitmapToPage(*Form1->GetFormImage(), *printer.Canvas(), {0, 0}));
    printer.Abort();
    EXPECT_FALSE(printer.Printing());

    try {
        printer.BeginDoc();
        // Created after BeginDoc and inside the try block: the exception destroys it while leaving
        // the block, which abandons the document before the checks below run.
        const TPrinter::AbortGuard abandon(printer);
        throw Exception("half-way");
    } catch (const Exception&) {
    }
    EXPECT_FALSE(printer.Printing());
    EXPECT_TRUE(queue::newJobs(kDefault, before, false).empty());
}

TEST_F(Printing, DrawingStepFailsCleanly)
{
    TPrinter& printer = *Printer();
    printer.BeginDoc();
    // This document is never finished; the guard abandons it when the test returns, on a failed
    // check as well.
    const TPrinter::AbortGuard abandon(printer);
    EXPECT_FALSE(StretchBitmapToPage(TBitmap(), *printer.Canvas(), {0, 0})) << "empty bitmap";
    // A painter that was never begun on a device cannot draw, which makes every call through this
    // canvas fail.
    QPainter idle;
    TCanvas dead(&idle);
    EXPECT_FALSE(StretchBitmapToPage(*Form1->GetFormImage(), dead, {0, 0})) << "a failed drawing call is reported";
}

// No printer at all, and a print service that is not there.
class NoPrintService : public testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        const std::string which = GetParam();
        queue::useServer(which == "empty" ? queue::socketOf(queue::emptyHarnessDir())
                                          : queue::socketDir() + "/no-such-service.sock");
        CupsPrinter::Current().SetChoice({});
    }
    void TearDown() override { queue::useHarness(); }
};

// Button3 is silent only when the service answered that it has no printer;
// a service it cannot ask is said as Psinter says it.
TEST_P(NoPrintService, DialogPrintIsSilentOnlyWithNoPrinterDirectPrintShowsTheError)
{
    const bool empty = GetParam() == std::string("empty");
    QStringList dialogMessages;
    {
        ModalDriver driver;
        Form2->Button3->click();
        dialogMessages = driver.messages();
        EXPECT_EQ(driver.dialogs(), empty ? 0 : 1) << "no print dialog";
    }
    const QStringList messages = printDirect();
    ASSERT_EQ(messages.size(), 1);
    const QString shown = messages[0];
    EXPECT_NE(shown, kSucceeded);
    EXPECT_NE(shown, kFailed);
    EXPECT_TRUE(shown.contains(empty ? QStringLiteral("설치된 프린터가 없습니다")
                                     : QStringLiteral("인쇄 서비스에 연결할 수 없습니다")))
        << shown.toStdString();
    EXPECT_EQ(dialogMessages, empty ? QStringList() : messages);
    EXPECT_FALSE(Printer()->Printing());
}

INSTANTIATE_TEST_SUITE_P(Cases, NoPrintService, testing::Values("empty", "gone"));

// Faults of the print service while the program runs.
class ServiceFaults : public Printing {};

TEST_F(ServiceFaults, SchedulerStoppedAfterStartIsShownAndTheNextClickWorksOnceItIsBack)
{
    // Passing false leaves the scheduler down until the call with true below brings it back.
    queue::restartHarness(false);
    {
        const QStringList shown = printDirect();
        ASSERT_EQ(shown.size(), 1);
        EXPECT_TRUE(shown[0].contains(QStringLiteral("인쇄 서비스에 연결할 수 없습니다"))) << shown[0].toStdString();
        EXPECT_FALSE(Printer()->Printing());
    }
    queue::restartHarness(true);
    EXPECT_EQ(printDirect(), QStringList{kSucceeded});
    // Counting from id 0 takes in every job the restarted scheduler knows for this queue, so the
    // one found is the print just made.
    EXPECT_EQ(queue::newJobs(kDefault, 0).size(), 1u);
}

TEST_F(ServiceFaults, QueueDeletedAfterTheDialogChoseItIsShownAndNothingIsLost)
{
    CupsPrinter::Current().SetChoice({kSecond, "", {}}); // as the dialog leaves it
    queue::admin("lpadmin -x " + kSecond);
    {
        const QStringList shown = printDirect();
        ASSERT_EQ(shown.size(), 1);
        EXPECT_TRUE(shown[0].contains(QString::fromStdString(kSecond))) << shown[0].toStdString();
        EXPECT_FALSE(shown.contains(kSucceeded));
    }
    queue::addQueue(kSecond);
    EXPECT_EQ(printDirect(), QStringList{kSucceeded});
    EXPECT_EQ(queue::newJobs(kSecond, 0).size(), 1u);
}

TEST_F(ServiceFaults, SchedulerDyingMidSubmissionIsShownAndLeavesNoJob)
{
    SocketProxy proxy(queue::socketDir() + "/proxy.sock", queue::socketOf(queue::harnessDir()));
    queue::useServer(proxy.path());
    const int before = queue::lastJobId(kDefault);
    // Past the small requests of BeginDoc, into the document's upload.
    proxy.cutUploadAfter(6000);
    const QStringList shown = printDirect();
    // Shows that the connection was really cut during the upload; with a smaller document the
    // limit might never be reached and the test would prove nothing.
    EXPECT_TRUE(proxy.cut());
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].contains(QStringLiteral("인쇄 작업을 보낼 수 없습니다"))) << shown[0].toStdString();
    for (const queue::Job& job : queue::newJobs(kDefault, before))
        EXPECT_NE(job.state, IPP_JSTATE_COMPLETED) << "job " << job.id << " printed in part";
    // IPP orders the job states: cancelled, aborted and completed are the highest, while pending,
    // held, processing and stopped lie below them. With completed ruled out above, a job that
    // exists must be cancelled or aborted.
    for (const queue::Job& job : queue::newJobs(kDefault, before, false))
        EXPECT_GE(job.state, IPP_JSTATE_CANCELED) << "job " << job.id << " left in the queue";

    // The proxy is still the server here, so the same path works again after the single cut.
    EXPECT_EQ(printDirect(), QStringList{kSucceeded}) << "the next click works";
}

TEST_F(ServiceFaults, FailingOutputDeviceKeepsTheJobUntilItIsMended)
{
    queue::admin("lpadmin -p " + kSecond + " -v file:///nonexistent-folder/out.pdf");
    CupsPrinter::Current().SetChoice({kSecond, "", {}});
    const int before = queue::lastJobId(kSecond);
    ModalDriver driver;
    Form2->Button1->click();
    // The service accepted the page; then the scheduler cannot write the
    // device and stops the job, which is said. It stays queued.
    const QStringList told{kSucceeded, QString::fromStdString(messages::jobStopped(kSecond, ""))};
    ASSERT_TRUE(runUntil([&] { return driver.messages().size() == 2; }));
    EXPECT_EQ(driver.messages(), told);
    const auto held = queue::newJobs(kSecond, before);
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].state, IPP_JSTATE_STOPPED);

    queue::admin("lpadmin -p " + kSecond + " -v " + queue::device(kSecond) + " && cupsenable " + kSecond
                 + " && lp -i " + std::to_string(held[0].id) + " -H restart");
    const auto done = queue::newJobs(kSecond, before);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].state, IPP_JSTATE_COMPLETED);
    EXPECT_EQ(queue::pages(queue::output(kSecond)), 1);
    ASSERT_TRUE(followingEnds());
    EXPECT_EQ(driver.messages(), told) << "nothing more once it printed";
}

namespace {

// Reads the second field of statm, which counts resident pages, and converts it: with 4096-byte
// pages, 1000 pages are 4000 kB. Returns 0 when the file cannot be read.
long residentKilobytes()
{
    long size = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &size, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Open descriptors other than event descriptors, which the toolkit's threads
// hold (how many depends on the toolkit's version), and their number.
QStringList openDescriptors(int* eventDescriptors = nullptr)
{
    QStringList targets;
    int events = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    // Links to sockets and pipes lead to no real path, and QDir lists such broken links only with
    // the System flag.
    for (const QString& fd : fds.entryList(QDir::Files | QDir::System)) {
        const QString target = QFile::symLinkTarget(fds.filePath(fd));
        // Matched at the end because Qt turns the relative link target into an absolute path and
        // so puts a directory in front of it.
        if (target.endsWith(QLatin1String("anon_inode:[eventfd]")))
            ++events;
        else
            targets << fd + QStringLiteral(" -> ") + target;
    }
    if (eventDescriptors)
        *eventDescriptors = events;
    return targets;
}

} // namespace

TEST_F(Printing, TwoHundredCommandsInARowLeaveNothingBehind)
{
    constexpr int kCommands = 200;
    constexpr int kFirstRound = 20;
    Form2->show();
    const int before = queue::lastJobId(kDefault);
    long residentAfterFirstRound = 0;
    QStringList descriptorsAfterFirstRound;
    int eventDescriptorsAfterFirstRound = 0;
    int done = 0;
    ModalDriver driver;
    QEventLoop loop;
    // A click while a command waits on the print service is not taken: each
    // click is posted once the command before it has ended, as a user would.
    int ended = 0;
    for (TButton* button : {Form2->Button1, Form2->Button2})
        QObject::connect(button, &QPushButton::clicked, &loop, [&ended] { ++ended; });
    // Ends the loop after five minutes if a command hangs; the message count below then falls
    // short and fails the test.
    QTimer::singleShot(300000, &loop, &QEventLoop::quit);
    // Posts one command per turn and schedules itself again. done counts clicks posted and ended
    // counts clicks finished: after the first post they are 1 and 0, so it polls each millisecond
    // until ended is 1 and only then posts the second.
    std::function<void()> next = [&] {
        if (ended < done) {
            QTimer::singleShot(1, next);
            return;
        }
        // The first round of twenty lets the toolkit open what it keeps (its
        // threads, each with an event descriptor and a malloc arena); from
        // then on nothing may grow.
        if (done == kFirstRound) {
            residentAfterFirstRound = residentKilobytes();
            descriptorsAfterFirstRound = openDescriptors(&eventDescriptorsAfterFirstRound);
        }
        // Checked after the wait above, so the loop ends only when the last command has finished
        // as well.
        if (done == kCommands)
            return loop.quit();
        // Alternating: direct print, then copy to preview.
        postClick(done % 2 == 0 ? Form2->Button1 : Form2->Button2);
        ++done;
        QTimer::singleShot(0, next);
    };
    QTimer::singleShot(0, next);
    loop.exec();
    QCoreApplication::processEvents();

    EXPECT_EQ(driver.messages(), QStringList(kCommands / 2, kSucceeded));
    const auto jobs = queue::newJobs(kDefault, before, true, 300);
    ASSERT_EQ(jobs.size(), std::size_t(kCommands / 2)) << "one job per print";
    const auto pages = queue::loggedPages(kDefault);
    for (const queue::Job& job : jobs) {
        EXPECT_EQ(job.state, IPP_JSTATE_COMPLETED) << "job " << job.id;
        // A job missing from the page log counts as 0 pages and fails the check; at() alone would
        // throw.
        EXPECT_EQ(pages.count(job.id) ? pages.at(job.id) : 0, 1) << "job " << job.id << " has one page";
    }
    int eventDescriptors = 0;
    EXPECT_EQ(openDescriptors(&eventDescriptors), descriptorsAfterFirstRound) << "no descriptor grows";
    EXPECT_EQ(eventDescriptors, eventDescriptorsAfterFirstRound) << "no event descriptor grows";
    // Covers the 180 commands after the baseline, so the limit of 4 MB allows about 23 kB for
    // each.
    const long growth = residentKilobytes() - residentAfterFirstRound;
    RecordProperty("resident_growth_kb", std::to_string(growth));
#if !defined(__SANITIZE_ADDRESS__)
    // The sanitizer build holds freed memory in quarantine; its leak check covers this there.
    EXPECT_LT(growth, 4 * 1024) << "resident memory grew by " << growth << " kB";
#endif
    Form2->hide();
}

// The three commands once each; also the case the memcheck run replays.
TEST_F(Printing, EachCommandOnce)
{
    const int before = queue::lastJobId(kDefault);
    {
        EXPECT_EQ(printDirect(), QStringList{kSucceeded});
    }
    {
        ModalDriver driver;
        Form2->Button2->click();
        EXPECT_EQ(driver.dialogs(), 0);
        ASSERT_NE(Form2->Image1->Picture().Graphic(), nullptr);
    }
    {
        ModalDriver driver;
        Form2->Button3->click();
        EXPECT_EQ(driver.dialogs(), 1);
        EXPECT_TRUE(driver.messages().isEmpty());
    }
    // The direct print and the confirmed dialog send one job each; the copy to the preview sends
    // none. Both land on the default queue because no other printer is chosen here.
    EXPECT_EQ(queue::newJobs(kDefault, before).size(), 2u);
}
