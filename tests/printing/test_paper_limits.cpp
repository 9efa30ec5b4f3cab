// Paper made to measure, saved for a printer or chosen, in every unit, within
// and outside the queue's range, with a PPD's margins or, on a printer without
// a PPD, its published ones; and descriptions no printer can have (sizes
// of nothing or of kilometres, margins that leave nothing, names longer than a
// screen), which are errors before any job is made.
#include "CupsDestination.h"
#include "CupsPrinter.h"
#include "PrintServiceMessages.h"
#include "TPrinter.h"
#include "Messages.h"
#include "Unit2.h"
#include "support/IppStandIn.h"
#include "support/ModalDriver.h"
#include "support/PrintFixture.h"
#include "support/PrintQueue.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPrintDialog>
#include <QScreen>
#include <QTemporaryDir>

#include <cups/cups.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>

namespace {

const QString kSucceeded = QString::fromUtf8(kPrintSucceeded);
const std::string kLetter = "report-pdf"; // takes no custom sizes
// Custom sizes 1 x 1 in to 12 x 18 in, with margins different on every side
// and different from the fixed sizes' 18 36 18 36.
const std::string kCustom = "custom-pdf";
const double kLeft = 10, kBottom = 20, kRight = 30, kTop = 40;
// Says it takes custom sizes but gives no range for them.
const std::string kNoRange = "custom-norange-pdf";

bool exists(const std::string& name)
{
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.c_str(), nullptr);
    cupsFreeDests(dest ? 1 : 0, dest);
    return dest != nullptr;
}

void ensureQueue(const std::string& name, const std::function<std::string()>& ppd)
{
    if (!exists(name))
        queue::addQueueFromPpd(name, ppd());
}

// A black page printed on the current printer, the queue name: its one new
// job, finished (-1 and a test failure otherwise).
int printBlackJob(const std::string& name)
{
    const int before = queue::lastJobId(name);
    printBlackPage();
    return queue::onlyNewJob(name, before);
}

void expectSheet(const std::string& pdf, double width, double length)
{
    const QSizeF sheet = queue::pageSizePoints(pdf);
    EXPECT_NEAR(sheet.width(), width, 1);
    EXPECT_NEAR(sheet.height(), length, 1);
}

// The sheet, and the ink of a black page at the margins (points): within a
// point, as the service's filters cut a sheet to whole points, moving what is
// on it by as much.
void expectSheetWithMargins(const std::string& pdf, double width, double length, double left, double bottom,
                            double right, double top)
{
    expectSheet(pdf, width, length);
    const QRectF printable(left, top, width - left - right, length - top - bottom);
    const QRectF ink = queue::inkBox(pdf);
    EXPECT_NEAR(ink.left(), printable.left(), 1) << "left margin";
    EXPECT_NEAR(ink.top(), printable.top(), 1) << "top margin";
    EXPECT_NEAR(ink.right(), printable.right(), 1) << "right margin";
    EXPECT_NEAR(ink.bottom(), printable.bottom(), 1) << "bottom margin";
}

void ensureCustomQueues()
{
    ensureQueue(kCustom, [] { return queue::ppdWithCustomSizes(kCustom, "10 20 30 40", "72 72", "864 1296"); });
    ensureQueue(kNoRange, [] { return queue::ppdWithCustomSizes(kNoRange, "10 20 30 40", "", ""); });
}

class PaperLimits : public PrintFixture {
protected:
    void SetUp() override
    {
        PrintFixture::SetUp();
        ensureCustomQueues();
    }
};

// Jobs a queue has had since before, whatever their state.
std::size_t jobsSince(const std::string& name, int before) { return queue::newJobs(name, before, false).size(); }

} // namespace

// A size made to measure and where it comes from.
struct MeasuredCase {
    const char* name;
    const char* media;
    bool saved; // saved for the printer (lpoptions), else chosen (as the dialog confirms it)
    double width, length; // points
};
void PrintTo(const MeasuredCase& c, std::ostream* out) { *out << c.name; }

class MadeToMeasure : public PaperLimits, public testing::WithParamInterface<MeasuredCase> {
protected:
    PrivateHome home_; // before SetUp asks anything of libcups
};

TEST_P(MadeToMeasure, PrintsOnExactlyThatSizeWithTheQueuesCustomMargins)
{
    const MeasuredCase& c = GetParam();
    if (c.saved && ranInAProcessOfItsOwn())
        return;
    if (c.saved) {
        home_.save("Dest " + kCustom + " media=" + c.media + "\n");
        CupsPrinter::Current().SetChoice({kCustom, "", {}});
    } else {
        CupsPrinter::Current().SetChoice({kCustom, "", {{"media", c.media}}});
    }
    const int job = printBlackJob(kCustom);
    ASSERT_GT(job, 0);

    expectSheetWithMargins(queue::output(kCustom), c.width, c.length, kLeft, kBottom, kRight, kTop);
    const auto attributes = queue::jobAttributes(job);
    const std::string media = attributes.count("media") ? attributes.at("media") : "";
    EXPECT_EQ(media.rfind("custom_", 0), 0u) << "the job asks for the size itself: " << media;
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, MadeToMeasure,
    testing::Values(MeasuredCase{"SavedMillimetres", "Custom.100x150mm", true, 283.46, 425.20},
                    MeasuredCase{"SavedInches", "Custom.4x6in", true, 288, 432},
                    MeasuredCase{"SavedCentimetres", "Custom.10x15cm", true, 283.46, 425.20},
                    MeasuredCase{"SavedPoints", "Custom.300x500pt", true, 300, 500},
                    MeasuredCase{"SavedWithoutUnitIsPoints", "Custom.300x500", true, 300, 500},
                    MeasuredCase{"SavedPwgName", "custom_card_4x6in", true, 288, 432},
                    MeasuredCase{"ChosenMillimetres", "Custom.100x150mm", false, 283.46, 425.20},
                    MeasuredCase{"ChosenFractions", "Custom.3.5x5.25in", false, 252, 378},
                    // As the dialog names a size it has no name for.
                    MeasuredCase{"ChosenPwgName", "custom_101x123mm_101x123mm", false, 286.30, 348.66},
                    MeasuredCase{"SmallestOfTheRange", "Custom.1x1in", false, 72, 72},
                    MeasuredCase{"LargestOfTheRange", "Custom.12x18in", false, 864, 1296}),
    [](const testing::TestParamInfo<MeasuredCase>& info) { return std::string(info.param.name); });

// A raw queue passes the document on as it is: any real size, without margins.
TEST_F(PaperLimits, RawQueuePrintsTheSizeMadeToMeasureWithoutMargins)
{
    const std::string raw = "raw-custom";
    if (!exists(raw))
        queue::addRawQueue(raw);
    CupsPrinter::Current().SetChoice({raw, "", {{"media", "Custom.100x150mm"}}});
    const int job = printBlackJob(raw);
    ASSERT_GT(job, 0);
    const std::string pdf = queue::spooledDocument(job);
    expectSheet(pdf, 283.46, 425.20);
    expectNear(queue::inkBox(pdf), QRectF(QPointF(0, 0), queue::pageSizePoints(pdf)),
               "no margins: the image spans the sheet");
}

// A size the queue does not take, or no sheet can have: an error, and no job.
struct RefusedSizeCase {
    const char* name;
    std::string printer;
    const char* media;
    std::string shown; // the whole message
};
void PrintTo(const RefusedSizeCase& c, std::ostream* out) { *out << c.name; }

class RefusedSize : public PaperLimits, public testing::WithParamInterface<RefusedSizeCase> {};

TEST_P(RefusedSize, IsShownAndNoJobIsMade)
{
    const RefusedSizeCase& c = GetParam();
    CupsPrinter::Current().SetChoice({c.printer, "", {{"media", c.media}}});
    const int before = queue::lastJobId(c.printer);
    EXPECT_EQ(printDirect(), QStringList{QString::fromStdString(c.shown)});
    EXPECT_EQ(jobsSince(c.printer, before), 0u);
}

const std::string kRange = "25.4x25.4 mm ~ 304.8x457.2 mm";
INSTANTIATE_TEST_SUITE_P(
    Sizes, RefusedSize,
    testing::Values(
        RefusedSizeCase{"NarrowerThanTheRange", kCustom, "Custom.20x100mm",
                        messages::customSizeOutOfRange(kCustom, "Custom.20x100mm", kRange)},
        RefusedSizeCase{"LongerThanTheRange", kCustom, "Custom.8x19in",
                        messages::customSizeOutOfRange(kCustom, "Custom.8x19in", kRange)},
        RefusedSizeCase{"PwgNameOutOfRange", kCustom, "custom_big_400x400mm",
                        messages::customSizeOutOfRange(kCustom, "custom_big_400x400mm", kRange)},
        RefusedSizeCase{"QueueWithARangeOfNothing", kNoRange, "Custom.100x150mm", messages::noCustomSizes(kNoRange)},
        RefusedSizeCase{"QueueWithoutCustomSizes", kLetter, "Custom.100x150mm", messages::noCustomSizes(kLetter)},
        RefusedSizeCase{"SizeOfNothing", kCustom, "Custom.0x0mm", messages::paperNotReal(kCustom, "Custom.0x0mm")},
        RefusedSizeCase{"NegativeSize", kCustom, "Custom.-100x150mm",
                        messages::paperNotReal(kCustom, "Custom.-100x150mm")},
        RefusedSizeCase{"PwgNameOfNothing", kCustom, "custom_none_0x0mm",
                        messages::paperNotReal(kCustom, "custom_none_0x0mm")},
        RefusedSizeCase{"TenMetres", kCustom, "Custom.10000x10000mm",
                        messages::paperNotReal(kCustom, "Custom.10000x10000mm")},
        RefusedSizeCase{"OnAQueueWithoutCustomSizesToo", kLetter, "Custom.0x0mm",
                        messages::paperNotReal(kLetter, "Custom.0x0mm")}),
    [](const testing::TestParamInfo<RefusedSizeCase>& info) { return std::string(info.param.name); });

// A queue whose description is far larger than any printer's: a size made to
// measure, whose margins are read from it, is an error, not a reason to wait.
TEST_F(PaperLimits, OversizedDescriptionIsAnErrorForASizeMadeToMeasure)
{
    const std::string name = "custom-huge-ppd";
    const std::string ppd = queue::ppdWithCustomSizes(name, "10 20 30 40", "72 72", "864 1296");
    {
        std::ofstream padded(ppd, std::ios::binary | std::ios::app);
        const std::string comment = "*% " + std::string(76, 'x') + "\n";
        for (int i = 0; i < (20 << 20) / int(comment.size()); ++i)
            padded << comment;
    }
    queue::addQueueFromPpd(name, ppd);
    CupsPrinter::Current().SetChoice({name, "", {{"media", "Custom.100x150mm"}}});
    const int before = queue::lastJobId(name);
    const QStringList shown = printDirect();
    const std::size_t jobs = jobsSince(name, before);
    CupsPrinter::Current().SetChoice({});
    queue::remove(name);
    std::remove(ppd.c_str());
    EXPECT_EQ(shown, QStringList{QString::fromStdString(messages::kAnswerTooLarge)});
    EXPECT_EQ(jobs, 0u);
}

// A printer without a PPD, as a driverless one is, takes paper made to
// measure in the range its description gives; the margins are its range
// entry's in media-col-database, else the least each side is published with.
// Only a printer answering as the service gives no PPD (a scheduler makes one
// for every queue): the tests' stand-in (support/IppStandIn.h) is that printer.
constexpr int kInch = 2540; // hundredths of millimetres; the range is kCustom's, 1 x 1 in to 12 x 18 in
const IppStandIn::Margins kEntryMargins{400, 800, 1200, 1600}; // unlike the fixed sizes' 500 all round
const IppStandIn::Margins kLeastMargins{100, 200, 300, 400}; // each below the fixed sizes'

struct DriverlessCase {
    const char* name;
    const char* media;
    bool rangeEntry; // the range has its own entry in media-col-database
    double width, length; // points
};
void PrintTo(const DriverlessCase& c, std::ostream* out) { *out << c.name; }

class DriverlessPaper : public PrintFixture {
protected:
    void start(bool rangeEntry)
    {
        IppStandIn::CustomSizes custom;
        custom.minWidth = custom.minLength = kInch;
        custom.maxWidth = 12 * kInch;
        custom.maxLength = 18 * kInch;
        custom.least = kLeastMargins;
        if (rangeEntry)
            custom.entry = kEntryMargins;
        IppStandIn::Printer printer;
        printer.custom = custom;
        standIn_ = std::make_unique<IppStandIn>(queue::socketDir() + "/driverless.sock", printer);
        queue::useServer(standIn_->path());
    }
    void TearDown() override
    {
        PrintFixture::TearDown();
        standIn_.reset();
    }

    std::unique_ptr<IppStandIn> standIn_;
};

class DriverlessPrinter : public DriverlessPaper, public testing::WithParamInterface<DriverlessCase> {};

double points(int hundredthsMm) { return hundredthsMm / 100.0 * 72 / 25.4; }

TEST_P(DriverlessPrinter, PrintsOnExactlyThatSizeWithTheRangesMargins)
{
    const DriverlessCase& c = GetParam();
    start(c.rangeEntry);
    CupsPrinter::Current().SetChoice({"stand-in", "", {{"media", c.media}}});
    printBlackPage();
    const std::vector<IppStandIn::Job> jobs = standIn_->jobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].state, IPP_JSTATE_COMPLETED) << "sent whole and released";
    EXPECT_EQ(jobs[0].media.rfind("custom_", 0), 0u) << "the job asks for the size itself: " << jobs[0].media;

    QTemporaryDir dir;
    const std::string pdf = dir.path().toStdString() + "/received.pdf";
    std::ofstream(pdf, std::ios::binary) << jobs[0].document;
    const IppStandIn::Margins& m = c.rangeEntry ? kEntryMargins : kLeastMargins;
    expectSheetWithMargins(pdf, c.width, c.length, points(m.left), points(m.bottom), points(m.right), points(m.top));
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, DriverlessPrinter,
    testing::Values(DriverlessCase{"RangeEntryMillimetres", "Custom.100x150mm", true, 283.46, 425.20},
                    DriverlessCase{"RangeEntryInches", "Custom.4x6in", true, 288, 432},
                    DriverlessCase{"RangeEntryLargestOfTheRange", "Custom.12x18in", true, 864, 1296},
                    DriverlessCase{"LeastPublishedMillimetres", "Custom.100x150mm", false, 283.46, 425.20},
                    DriverlessCase{"LeastPublishedSmallestOfTheRange", "Custom.1x1in", false, 72, 72}),
    [](const testing::TestParamInfo<DriverlessCase>& info) { return std::string(info.param.name); });

// Outside the printer's range: the message, and no job asked for.
TEST_F(DriverlessPaper, OutsideTheRangeIsShownAndNoJobIsAskedFor)
{
    start(true);
    const std::string media = "Custom.8x19in";
    CupsPrinter::Current().SetChoice({"stand-in", "", {{"media", media}}});
    EXPECT_EQ(printDirect(),
              QStringList{QString::fromStdString(messages::customSizeOutOfRange("stand-in", media, kRange))});
    EXPECT_GT(standIn_->requests(), 0) << "the command asked the stand-in";
    EXPECT_EQ(standIn_->jobRequests(), 0);
}

// A queue whose own default paper no printer can have.
struct UnrealPaperCase {
    const char* name;
    const char* width;
    const char* length;
    const char* area; // left bottom right top, points
    bool margins; // the margins leave nothing, else the size cannot be real
};
void PrintTo(const UnrealPaperCase& c, std::ostream* out) { *out << c.name; }

class UnrealDefaultPaper : public PaperLimits, public testing::WithParamInterface<UnrealPaperCase> {
protected:
    std::string queue()
    {
        const UnrealPaperCase& c = GetParam();
        const std::string name = std::string("unreal-") + c.name;
        ensureQueue(name, [&] { return queue::ppdWithOwnPaper(name, c.width, c.length, c.area); });
        CupsPrinter::Current().SetChoice({name, "", {}});
        return name;
    }
    void expectShown(const std::string& name, const QStringList& shown)
    {
        ASSERT_EQ(shown.size(), 1) << shown.join(QLatin1Char('|')).toStdString();
        const std::string expected = GetParam().margins ? "인쇄할 수 있는 영역이 없습니다" : "있을 수 없는 크기입니다";
        EXPECT_TRUE(shown[0].contains(QString::fromStdString(expected))) << shown[0].toStdString();
        EXPECT_TRUE(shown[0].contains(QString::fromStdString(name))) << shown[0].toStdString();
    }
};

TEST_P(UnrealDefaultPaper, PsinterShowsItAndMakesNoJob)
{
    const std::string name = queue();
    const int before = queue::lastJobId(name);
    expectShown(name, printDirect());
    EXPECT_EQ(jobsSince(name, before), 0u);
}

TEST_P(UnrealDefaultPaper, Button3ShowsItAndMakesNoJob)
{
    const std::string name = queue();
    const int before = queue::lastJobId(name);
    ModalDriver driver;
    Form2->Button3->click();
    expectShown(name, driver.messages());
    EXPECT_EQ(jobsSince(name, before), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Descriptions, UnrealDefaultPaper,
    testing::Values(UnrealPaperCase{"kilometres", "28346457", "28346457", "0 0 28346457 28346457", false},
                    UnrealPaperCase{"nothing", "0", "0", "0 0 0 0", false},
                    UnrealPaperCase{"negative", "-100", "-200", "0 0 10 10", false},
                    UnrealPaperCase{"margins_crossing", "595", "842", "400 500 200 300", true},
                    UnrealPaperCase{"margins_meeting", "595", "842", "300 36 300 806", true}),
    [](const testing::TestParamInfo<UnrealPaperCase>& info) { return std::string(info.param.name); });

// Texts from outside are cut to a length a message can show, on a character's boundary.
TEST(ShownText, IsCutWithAnEllipsisBetweenCharacters)
{
    const std::size_t most = messages::kShownCharacters;
    EXPECT_EQ(messages::shown(std::string(most, 'a')), std::string(most, 'a'));
    EXPECT_EQ(messages::shown(std::string(most + 1, 'a')), std::string(most, 'a') + "…");
    std::string korean;
    for (std::size_t i = 0; i < 5000; ++i)
        korean += "한";
    const std::string cut = messages::shown(korean);
    std::string expected;
    for (std::size_t i = 0; i < most; ++i)
        expected += "한";
    EXPECT_EQ(cut, expected + "…");
    EXPECT_TRUE(QString::fromUtf8(cut.c_str()).toUtf8().toStdString() == cut) << "valid UTF-8";
}

class LongNames : public PrintFixture {};

// A printer of 5,000 characters: the message naming it fits on the screen.
TEST_F(LongNames, MessageBoxIsNoWiderThanTheScreen)
{
    const std::string name(5000, 'n');
    CupsPrinter::Current().SetChoice({name, "", {}});
    int width = 0;
    ModalDriver driver([&](QWidget* dialog) {
        width = dialog->frameGeometry().width();
        ModalDriver::accept(dialog);
    });
    Form2->Button1->click();
    ASSERT_EQ(driver.messages(), QStringList{QString::fromStdString(messages::printerNotFound(name))});
    EXPECT_LT(driver.messages()[0].size(), 200);
    EXPECT_GT(width, 0);
    EXPECT_LE(width, QGuiApplication::primaryScreen()->availableGeometry().width());
}

// The print dialog listing a printer of the longest name the service allows,
// wider in the dialog's font than the screen: the dialog stays within the screen.
TEST_F(LongNames, PrintDialogIsNoWiderThanTheScreen)
{
    const std::string name(127, 'W');
    queue::addQueue(name);
    int width = 0;
    bool listed = false;
    ModalDriver driver([&](QWidget* dialog) {
        if (auto* print = qobject_cast<QPrintDialog*>(dialog)) {
            auto* printers = print->findChild<QComboBox*>(QStringLiteral("printers"));
            listed = printers && printers->findText(QString::fromStdString(name)) >= 0;
            width = print->frameGeometry().width();
        }
        ModalDriver::reject(dialog);
    });
    Form2->Button3->click();
    queue::remove(name);
    EXPECT_TRUE(listed) << "the long name is in the printer list";
    EXPECT_GT(width, 0);
    EXPECT_LE(width, QGuiApplication::primaryScreen()->availableGeometry().width());
}
