// The page a print is laid out on and the options its job carries: the
// queue's own paper, saved options, raw queues and classes, and what the print
// dialog confirmed.
#include "CupsDestination.h"
#include "CupsPrinter.h"
#include "Exception.h"
#include "TBitmap.h"
#include "TCanvas.h"
#include "TPrinter.h"
#include "Messages.h"
#include "Unit1.h"
#include "Unit2.h"
#include "StretchBitmapToPage.h"
#include "support/ModalDriver.h"
#include "support/Pixels.h"
#include "support/PrintFixture.h"
#include "support/PrintQueue.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>

#include <cups/cups.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace {

const std::string kLetter = "report-pdf";
const std::string kOther = "second-pdf";
const QString kSucceeded = QString::fromUtf8(kPrintSucceeded);

struct Paper {
    const char* ppdName;   // the description's name of the paper
    double width, height;  // points, portrait
    double left, bottom, right, top; // printable area's margins, points
};
const Paper kLetterPaper{"Letter", 612, 792, 18, 36, 18, 36};
const Paper kA4{"A4", 595, 842, 18, 36, 18, 36};
const Paper kA5{"A5", 420, 595, 18, 36, 18, 36};
// Every margin different, so that one on the wrong side shows.
const Paper kA4Uneven{"A4", 595, 842, 10, 20, 30, 42};

// Queues the tests add to the harness's scheduler, once.
void ensureQueue(const std::string& name, const std::function<void()>& add)
{
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.c_str(), nullptr);
    if (dest)
        return cupsFreeDests(1, dest);
    add();
}

std::string queueWithPaper(const Paper& paper, bool uneven = false)
{
    const std::string name = std::string(paper.ppdName) + (uneven ? "-uneven" : "") + "-pdf";
    ensureQueue(name, [&] {
        std::string area;
        if (uneven)
            area = std::to_string(int(paper.left)) + " " + std::to_string(int(paper.bottom)) + " "
                + std::to_string(int(paper.width - paper.right)) + " " + std::to_string(int(paper.height - paper.top));
        queue::addQueueFromPpd(name, queue::ppdWithDefaultPaper(paper.ppdName, area));
    });
    return name;
}

// The sheet's printable area as a viewer shows the sheet (top-left origin).
QRectF printableArea(const Paper& paper)
{
    return QRectF(paper.left, paper.top, paper.width - paper.left - paper.right,
                  paper.height - paper.top - paper.bottom);
}

class PrintSettings : public PrintFixture {};

} // namespace

// The queue's own paper and orientation, whatever the locale's paper.
struct QueueCase {
    const char* name;
    Paper paper;
    bool uneven;
    int orientation; // the queue's orientation-requested-default
};
void PrintTo(const QueueCase& c, std::ostream* out) { *out << c.name; }

class QueuePaper : public PrintSettings, public testing::WithParamInterface<QueueCase> {
protected:
    void TearDown() override
    {
        if (!queue_.empty())
            queue::admin("lpadmin -p " + queue_ + " -o orientation-requested-default=3");
        PrintSettings::TearDown();
    }
    std::string queue_;
};

TEST_P(QueuePaper, PageIsTheQueuesPaperAndTheImageCoversItsPrintableArea)
{
    const QueueCase& c = GetParam();
    const std::string name = c.paper.ppdName == std::string("Letter") ? kOther : queueWithPaper(c.paper, c.uneven);
    queue_ = name;
    queue::admin("lpadmin -p " + name + " -o orientation-requested-default=" + std::to_string(c.orientation));
    CupsPrinter::Current().SetChoice({name, "", {}});
    const int before = queue::lastJobId(name);
    printBlackPage();
    ASSERT_GT(queue::onlyNewJob(name, before), 0);

    const std::string pdf = queue::output(name);
    EXPECT_EQ(queue::pages(pdf), 1);
    // The sheet as it comes out of the printer; landscape turns the content on it.
    const QSizeF sheet = queue::pageSizePoints(pdf);
    EXPECT_NEAR(sheet.width(), c.paper.width, 1);
    EXPECT_NEAR(sheet.height(), c.paper.height, 1);
    expectNear(queue::inkBox(pdf), printableArea(c.paper), "each margin on its own side of the sheet");
    const auto images = queue::images(pdf);
    ASSERT_EQ(images.size(), 1u);
    if (c.orientation == 4 || c.orientation == 5)
        EXPECT_LT(images[0].xppi, images[0].yppi) << "stretched wider than tall, not rotated";
    else
        EXPECT_GT(images[0].xppi, images[0].yppi) << "stretched taller than wide";
}

INSTANTIATE_TEST_SUITE_P(Queues, QueuePaper,
                         testing::Values(QueueCase{"Letter", kLetterPaper, false, 3},
                                         QueueCase{"A4", kA4, false, 3}, QueueCase{"A5", kA5, false, 3},
                                         QueueCase{"A4_landscape", kA4, false, 4},
                                         QueueCase{"A4_uneven_margins", kA4Uneven, true, 3},
                                         QueueCase{"A4_uneven_margins_landscape", kA4Uneven, true, 4},
                                         QueueCase{"A4_uneven_margins_reverse_landscape", kA4Uneven, true, 5},
                                         QueueCase{"A4_uneven_margins_reverse_portrait", kA4Uneven, true, 6},
                                         QueueCase{"A5_landscape", kA5, false, 4}),
                         [](const testing::TestParamInfo<QueueCase>& info) { return std::string(info.param.name); });

// A queue that describes no paper prints on the system's paper, without margins.
struct SystemPaperCase {
    const char* name;
    const char* papersize; // PAPERSIZE, or null
    const char* papersizeFile; // what PAPERCONF's file says, or null for no file
    double width, height;
};
void PrintTo(const SystemPaperCase& c, std::ostream* out) { *out << c.name; }

class RawQueue : public PrintSettings, public testing::WithParamInterface<SystemPaperCase> {
protected:
    void TearDown() override
    {
        qunsetenv("PAPERSIZE");
        qunsetenv("PAPERCONF");
        PrintSettings::TearDown();
    }
};

TEST_P(RawQueue, PrintsOnTheSystemsPaper)
{
    const SystemPaperCase& c = GetParam();
    ensureQueue("raw-queue", [] { queue::addRawQueue("raw-queue"); });
    QTemporaryDir dir;
    const QString conf = dir.filePath(QStringLiteral("papersize"));
    if (c.papersizeFile) {
        QFile file(conf);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("# the system's paper\n") + c.papersizeFile + "\n");
    }
    qputenv("PAPERCONF", conf.toLocal8Bit());
    if (c.papersize)
        qputenv("PAPERSIZE", c.papersize);
    else
        qunsetenv("PAPERSIZE");

    CupsPrinter::Current().SetChoice({"raw-queue", "", {}});
    const int before = queue::lastJobId("raw-queue");
    printBlackPage();
    const int job = queue::onlyNewJob("raw-queue", before);
    ASSERT_GT(job, 0);
    // A raw queue passes the document on as it is: this is the program's own PDF.
    const std::string pdf = queue::spooledDocument(job);
    const QSizeF page = queue::pageSizePoints(pdf);
    EXPECT_NEAR(page.width(), c.width, 1);
    EXPECT_NEAR(page.height(), c.height, 1);
    expectNear(queue::inkBox(pdf), QRectF(0, 0, c.width, c.height), "no margins: the image spans the sheet");
}

INSTANTIATE_TEST_SUITE_P(Papers, RawQueue,
                         testing::Values(SystemPaperCase{"PapersizeFileSaysA5", nullptr, "a5", 420, 595},
                                         SystemPaperCase{"PapersizeFileSaysLetter", nullptr, "letter", 612, 792},
                                         SystemPaperCase{"PAPERSIZE_A5_over_the_file", "a5", "letter", 420, 595},
                                         SystemPaperCase{"NothingSaysA4", nullptr, nullptr, 595, 842}),
                         [](const testing::TestParamInfo<SystemPaperCase>& info) { return std::string(info.param.name); });

TEST_F(PrintSettings, ClassPrintsOnItsFirstMembersPaper)
{
    const std::string member = queueWithPaper(kA4);
    ensureQueue("a4-class", [&] { queue::addClass("a4-class", {member}); });
    CupsPrinter::Current().SetChoice({"a4-class", "", {}});
    const int before = queue::lastJobId("a4-class");
    printBlackPage();
    ASSERT_GT(queue::onlyNewJob("a4-class", before), 0);
    const std::string pdf = queue::output(member);
    const QSizeF sheet = queue::pageSizePoints(pdf);
    EXPECT_NEAR(sheet.width(), kA4.width, 1);
    EXPECT_NEAR(sheet.height(), kA4.height, 1);
    expectNear(queue::inkBox(pdf), printableArea(kA4), "the member's printable area");
}

// Options saved for a destination (lpoptions) lay out the page and go with the job.
class SavedOptions : public PrintSettings {
protected:
    void save(const std::string& lpoptions) { home_.save(lpoptions); }

    PrivateHome home_; // made before SetUp asks anything of libcups
};

// What is saved, for which destination, and what the job must then carry.
struct SavedCase {
    const char* name;
    std::string lpoptions;
    PrinterChoice choice;
    std::map<std::string, std::string> attributes; // a value the job attribute contains
};
void PrintTo(const SavedCase& c, std::ostream* out) { *out << c.name; }

class SavedOptionsFor : public SavedOptions, public testing::WithParamInterface<SavedCase> {};

TEST_P(SavedOptionsFor, LayOutThePageOnTheSavedPaperAndGoWithTheJob)
{
    if (ranInAProcessOfItsOwn())
        return;
    const SavedCase& c = GetParam();
    save(c.lpoptions);
    CupsPrinter::Current().SetChoice(c.choice);
    const int before = queue::lastJobId(kOther);
    EXPECT_EQ(printDirect(), QStringList{kSucceeded});
    const int job = queue::onlyNewJob(kOther, before);
    ASSERT_GT(job, 0);
    const std::string pdf = queue::output(kOther);
    EXPECT_TRUE(queue::pageSize(pdf).contains(QStringLiteral("A5"))) << queue::pageSize(pdf).toStdString();
    const auto attributes = queue::jobAttributes(job);
    for (const auto& [name, value] : c.attributes) {
        const std::string seen = attributes.count(name) ? attributes.at(name) : "";
        EXPECT_NE(seen.find(value), std::string::npos) << name << " is " << seen;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Saved, SavedOptionsFor,
    testing::Values(
        SavedCase{"PaperAndSides", "Dest " + kOther + " media=iso_a5_148x210mm sides=two-sided-long-edge\n",
                  {kOther, "", {}}, {{"media", "iso_a5_148x210mm"}, {"sides", "two-sided-long-edge"}}},
        // As lpoptions -o media=A5 saves it: by the description's name.
        SavedCase{"PaperByItsDescriptionsName", "Dest " + kOther + " media=A5\n", {kOther, "", {}}, {}},
        SavedCase{"PaperWithItsSource", "Dest " + kOther + " media=A5,Tray1\n", {kOther, "", {}},
                  {{"media", "Tray1"}}},
        // As lpoptions -d writes it: the default destination's line carries its options.
        SavedCase{"SavedDefaultDestination", "Default " + kOther + " media=iso_a5_148x210mm\n", {}, {}},
        SavedCase{"Instance", "Dest " + kOther + "/draft media=iso_a5_148x210mm copies=2\n", {kOther, "draft", {}},
                  {{"media", "iso_a5_148x210mm"}, {"copies", "2"}}}),
    [](const testing::TestParamInfo<SavedCase>& info) { return std::string(info.param.name); });

TEST_F(PrintSettings, JobAndDocumentAreNamedAfterTheProgram)
{
    const int before = queue::lastJobId(kLetter);
    EXPECT_EQ(printDirect(), QStringList{kSucceeded});
    const int job = queue::onlyNewJob(kLetter, before);
    ASSERT_GT(job, 0);
    const auto attributes = queue::jobAttributes(job);
    ASSERT_TRUE(attributes.count("job-name")) << attributes.size() << " attributes";
    EXPECT_EQ(attributes.at("job-name"), "Report Print");
    EXPECT_EQ(queue::title(queue::output(kLetter)), "Report Print");
}

// A setting the service cannot honour is an error, not a print on other settings.
struct RefusedCase {
    const char* name;
    JobOptions options;
    const char* shown; // part of the message
};
void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }

class RefusedSetting : public PrintSettings, public testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedSetting, IsShownAndNothingPrints)
{
    CupsPrinter::Current().SetChoice({kLetter, "", GetParam().options});
    const int before = queue::lastJobId(kLetter);
    const QStringList shown = printDirect();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].contains(QString::fromUtf8(GetParam().shown))) << shown[0].toStdString();
    EXPECT_FALSE(shown.contains(kSucceeded));
    for (const queue::Job& job : queue::newJobs(kLetter, before))
        EXPECT_NE(job.state, IPP_JSTATE_COMPLETED) << "job " << job.id;
}

INSTANTIATE_TEST_SUITE_P(Settings, RefusedSetting,
                         testing::Values(RefusedCase{"UnknownPaper", {{"media", "no-such-paper"}}, "용지 'no-such-paper'을(를) 알 수 없습니다"},
                                         // The service's own reason comes with the message.
                                         RefusedCase{"ThreePagesPerSheet", {{"number-up", "3"}},
                                                     "인쇄 작업을 보낼 수 없습니다: 인쇄 서비스가 요청을 거부했습니다: "
                                                     "Bad number-up value 3."}),
                         [](const testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

TEST_F(PrintSettings, MissingInstanceIsAnError)
{
    CupsPrinter::Current().SetChoice({kLetter, "no-such-instance", {}});
    const QStringList shown = printDirect();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].contains(QStringLiteral("no-such-instance"))) << shown[0].toStdString();
}

// A paper the dialog offers is named as CUPS names it, or by its size.
TEST(MediaName, IsTheServicesNameOrTheSize)
{
    EXPECT_EQ(CupsDestination::mediaName(210, 297), "iso_a4_210x297mm");
    EXPECT_EQ(CupsDestination::mediaName(215.9, 279.4), "na_letter_8.5x11in");
    EXPECT_EQ(CupsDestination::mediaName(101, 123), "custom_101x123mm_101x123mm");
}
