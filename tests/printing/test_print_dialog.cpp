// The print dialog of "Button3", driven as a user would: it opens on the
// current printer's settings, and what is confirmed there (and only that) is
// what this print and every later "Psinter" use.
#include "CupsPrinter.h"
#include "TPrinter.h"
#include "Messages.h"
#include "Unit2.h"
#include "support/ModalDriver.h"
#include "support/Pixels.h"
#include "support/PrintDialogDriver.h"
#include "support/PrintFixture.h"
#include "support/PrintQueue.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QPageLayout>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cups/cups.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>

namespace {

// Decoded once from UTF-8 so that it can stand in the QStringList comparisons below. Comparing
// with a one-entry list fails on an additional entry as well as on a different text.
const QString kSucceeded = QString::fromUtf8(kPrintSucceeded);

void choosePaper(QDialog* properties, const char* paper)
{
    auto* sizes = child<QComboBox>(properties, "pageSizeCombo");
    // findText matches the whole text and its case by default, so "A4" does not pick an entry that
    // merely begins with it. It gives -1 when the paper is missing.
    const int index = sizes->findText(QLatin1String(paper));
    ASSERT_GE(index, 0) << paper;
    // Setting the index in code emits currentIndexChanged but not activated, which Qt keeps for a
    // user's own choice. The keyboard test further down takes that other path.
    sizes->setCurrentIndex(index);
}

QString paperShown(QDialog* properties) { return child<QComboBox>(properties, "pageSizeCombo")->currentText(); }

// A4 landscape, long-edge duplex: what the job and the printed sheet show.
void expectA4LandscapeTwoSided(const std::string& name, int job)
{
    // Each lookup below asks count() before at(), so a missing attribute shows as a failed
    // comparison with "" instead of an exception that ends the test.
    const auto attributes = queue::jobAttributes(job);
    EXPECT_EQ(attributes.count("sides") ? attributes.at("sides") : "", "two-sided-long-edge");
    EXPECT_EQ(attributes.count("media") ? attributes.at("media") : "", "iso_a4_210x297mm");
    EXPECT_EQ(attributes.count("orientation-requested") ? attributes.at("orientation-requested") : "", "landscape");
    const std::string pdf = queue::output(name);
    // 210 x 297 mm is 595.3 x 841.9 points. The sheet is expected upright although the job is
    // landscape, so the turn has to show in how the image lies on it, not in the page size.
    const QSizeF sheet = queue::pageSizePoints(pdf);
    EXPECT_NEAR(sheet.width(), 595, 1) << "an A4 sheet";
    EXPECT_NEAR(sheet.height(), 842, 1);
    const auto images = queue::images(pdf);
    // Fatal, because the lines below index images[0]. It leaves this helper but not the test that
    // called it.
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].width, 832);
    // The same pixels spread over more paper give fewer pixels per inch, so a lower xppi means a
    // wider stretch. With the sizes expected below, 832 pixels over 770 points is about 78 per
    // inch, and 1000 over 559 is about 129.
    EXPECT_LT(images[0].xppi, images[0].yppi) << "stretched wider than tall over the landscape page";
    // The landscape page's printable area is A4's, turned: 806 - 36 by 577 - 18 points.
    EXPECT_NEAR(832 / images[0].xppi * 72, 770, 8);
    // Pixels divided by pixels per inch are inches, and times 72 they are points. The 6 points of
    // tolerance accept a yppi from about 127.4 to 130.2.
    EXPECT_NEAR(1000 / images[0].yppi * 72, 559, 6);
}

// The printer's own options (from its description) under Properties.
QComboBox* comboOffering(QDialog* properties, const char* choice)
{
    // These combos are looked up by a text they offer, not by object name. The first one with
    // exactly that entry is returned, so choice has to be a text no other combo of the dialog
    // shares.
    for (QComboBox* combo : properties->findChildren<QComboBox*>())
        if (combo->findText(QLatin1String(choice)) >= 0)
            return combo;
    // The ASSERT macros need a function returning void, so the failure is recorded here and null
    // returned. Callers must check for null before using the result.
    ADD_FAILURE() << "no option offers " << choice;
    return nullptr;
}

// The ways a user sets a radio button of a group.
enum class Way { Mouse, ArrowKey, SpaceKey, AssistiveToggle };

// name becomes the last part of the test's name, so it may hold only letters, digits and
// underscores and must differ between cases.
struct WayCase {
    const char* name;
    Way way;
};

// Brings forward the tabs that hold widget, as a user clicking them does.
void showTabsOf(QWidget* widget)
{
    // A tab's page is not a direct child of its QTabWidget, because an internal stack lies between
    // them. So each ancestor is tried as a page against all the widgets above it, which also opens
    // nested tabs, the innermost first. Without tabs nothing changes.
    for (QWidget* page = widget; page; page = page->parentWidget())
        for (QWidget* above = page->parentWidget(); above; above = above->parentWidget())
            if (auto* tabs = qobject_cast<QTabWidget*>(above); tabs && tabs->indexOf(page) >= 0)
                tabs->setCurrentIndex(tabs->indexOf(page));
    // isVisible() is also false when an ancestor is hidden, so a folded pane around the widget
    // fails here, before any input is sent.
    ASSERT_TRUE(widget->isVisible()) << widget->objectName().toStdString();
}

// Keys go to the widget with the keyboard focus of the active window, as the
// window system's do.
void focusOn(QWidget* widget)
{
    showTabsOf(widget);
    widget->activateWindow();
    // activateWindow() is a request that the window system answers later. The wait runs the event
    // loop until it has, since the focus check below needs an active window.
    ASSERT_TRUE(QTest::qWaitFor([widget] { return QApplication::activeWindow() == widget->window(); }))
        << "the window gets the keyboard";
    widget->setFocus(Qt::TabFocusReason);
    // A disabled widget, or one that passes its focus to another, would fail here and not as an
    // unexplained missing key press later.
    ASSERT_EQ(QApplication::focusWidget(), widget);
}

// Turns button on in one way; checked is the button of its group that is on
// now, where Tab puts the focus, and button is the next one down.
void turnOn(QAbstractButton* button, QAbstractButton* checked, Way way)
{
    // The other button has to start on. Otherwise the arrow key would start from the wrong place,
    // and the last check, that this one went off, would prove nothing.
    ASSERT_TRUE(checked->isChecked());
    // Done for all four ways, because the mouse and the toggle action do not pass through focusOn.
    showTabsOf(button);
    switch (way) {
    case Way::Mouse:
        // On the round indicator, at the button's left end: only it and the
        // text take clicks.
        sendClick(button, QPointF(button->height() / 2.0, button->height() / 2.0));
        break;
    case Way::ArrowKey:
        // The focus goes to the button that is on, not to the wanted one: Down then moves both
        // focus and check mark to its neighbour.
        focusOn(checked);
        QTest::keyClick(checked, Qt::Key_Down);
        break;
    case Way::SpaceKey:
        // Here the wanted button gets the focus while still off, and the space bar's press and
        // release click it.
        focusOn(button);
        QTest::keyClick(button, Qt::Key_Space);
        break;
    // Qt's toggle action changes the checked state without emitting clicked, unlike the mouse and
    // the space bar. Code that listens to clicked alone would miss this way.
    case Way::AssistiveToggle: {
        // What a screen reader's action calls, through the accessibility bus or not.
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
        ASSERT_NE(accessible, nullptr);
        QAccessibleActionInterface* actions = accessible->actionInterface();
        ASSERT_NE(actions, nullptr);
        // doAction returns nothing, so an action the button does not offer could not be told from
        // one that worked.
        ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::toggleAction()));
        actions->doAction(QAccessibleActionInterface::toggleAction());
        break;
    }
    }
    EXPECT_TRUE(button->isChecked()) << "the dialog shows it on";
    EXPECT_FALSE(checked->isChecked());
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// WayCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const WayCase& way, std::ostream* out) { *out << way.name; }

// What a landscape, long-edge two-sided job shows on the letter queue, and
// the printer keeps for later prints.
void expectLandscapeTwoSided(int job)
{
    // Callers pass the result of queue::onlyNewJob unchecked, so a print that yielded no usable
    // job stops here, before its attributes are asked for.
    ASSERT_GT(job, 0);
    const auto attributes = queue::jobAttributes(job);
    EXPECT_EQ(attributes.count("orientation-requested") ? attributes.at("orientation-requested") : "", "landscape");
    EXPECT_EQ(attributes.count("sides") ? attributes.at("sides") : "", "two-sided-long-edge");
    const auto images = queue::images(queue::output(kLetter));
    ASSERT_EQ(images.size(), 1u);
    EXPECT_LT(images[0].xppi, images[0].yppi) << "stretched wider than tall over the landscape page";
    const JobOptions& kept = CupsPrinter::Current().Choice().options;
    // The kept option holds IPP's number for landscape, 4, while the job attribute above reads as
    // the keyword.
    EXPECT_EQ(kept.count("orientation-requested") ? kept.at("orientation-requested") : "", "4");
}

// TEST_P needs the fixture's helpers and GetParam() in one class. The suite instantiated below
// runs it once for each WayCase.
class PrintDialogWays : public PrintDialog, public testing::WithParamInterface<WayCase> {};

} // namespace

TEST_P(PrintDialogWays, OrientationAndDuplexPrintAsShownHoweverTheyWereSet)
{
    const Way way = GetParam().way;
    // Must be read before the dialog prints: the new job is recognised as the one that came after
    // this id.
    const int before = queue::lastJobId(kLetter);
    printFromDialog([way](QPrintDialog* dialog) {
        inProperties(dialog, [way](QDialog* properties) {
            turnOn(child<QAbstractButton>(properties, "landscape"), child<QAbstractButton>(properties, "portrait"),
                   way);
            // The user's next step comes as an event of its own.
            QCoreApplication::processEvents();
            // This confirms Properties alone. The print itself waits for the outer dialog's
            // accept() below.
            properties->accept();
        });
        // The duplex buttons lie in the options pane, which can be folded. turnOn fails on a
        // button that is not visible, so the pane is opened first.
        showDialogOptions(dialog);
        turnOn(child<QAbstractButton>(dialog, "duplexLong"), child<QAbstractButton>(dialog, "noDuplex"), way);
        QCoreApplication::processEvents();
        dialog->accept();
        // Qt's own page layout, which its preview draws, follows what was shown.
        EXPECT_EQ(dialog->printer()->pageLayout().orientation(), QPageLayout::Landscape);
    });
    expectLandscapeTwoSided(queue::onlyNewJob(kLetter, before));
}

// The last argument names each case after its way, so that one can be run alone, for instance
// Ways/PrintDialogWays.OrientationAndDuplexPrintAsShownHoweverTheyWereSet/Mouse.
INSTANTIATE_TEST_SUITE_P(Ways, PrintDialogWays,
                         testing::Values(WayCase{"Mouse", Way::Mouse}, WayCase{"ArrowKey", Way::ArrowKey},
                                         WayCase{"SpaceKey", Way::SpaceKey},
                                         WayCase{"AssistiveToggle", Way::AssistiveToggle}),
                         [](const testing::TestParamInfo<WayCase>& info) { return std::string(info.param.name); });

// A program driving the dialog (a screen reader's script) can confirm before
// anything else is handled.
TEST_F(PrintDialog, OrientationToggledAndConfirmedAtOncePrintsAsShown)
{
    const int before = queue::lastJobId(kLetter);
    printFromDialog([](QPrintDialog* dialog) {
        inProperties(dialog, [](QDialog* properties) {
            turnOn(child<QAbstractButton>(properties, "landscape"), child<QAbstractButton>(properties, "portrait"),
                   Way::AssistiveToggle);
            // No processEvents() comes between the toggle and this accept(), unlike in the test
            // above. A dialog that took the change over in a queued event would confirm the old
            // orientation here.
            properties->accept();
        });
        showDialogOptions(dialog);
        turnOn(child<QAbstractButton>(dialog, "duplexLong"), child<QAbstractButton>(dialog, "noDuplex"),
               Way::AssistiveToggle);
        dialog->accept();
    });
    expectLandscapeTwoSided(queue::onlyNewJob(kLetter, before));
}

// Combo boxes, which assistive technologies cannot set in Qt, with the keyboard.
TEST_F(PrintDialog, PaperAndPrinterOptionChosenWithTheKeyboardPrintAsShown)
{
    const int before = queue::lastJobId(kLetter);
    printFromDialog([](QPrintDialog* dialog) {
        inProperties(dialog, [](QDialog* properties) {
            auto* sizes = child<QComboBox>(properties, "pageSizeCombo");
            focusOn(sizes);
            // Typed letters make a combo box search for an entry beginning with them. Another
            // entry might begin with A4 too, so the text is compared in full afterwards.
            QTest::keyClicks(sizes, QStringLiteral("A4"));
            EXPECT_EQ(sizes->currentText(), QStringLiteral("A4"));
            QComboBox* color = comboOffering(properties, "Black and White");
            ASSERT_NE(color, nullptr);
            focusOn(color);
            // End goes to the last entry, so this relies on the description listing "Black and
            // White" last. The check below tells if that changes.
            QTest::keyClick(color, Qt::Key_End);
            EXPECT_EQ(color->currentText(), QStringLiteral("Black and White"));
            properties->accept();
        });
        dialog->accept();
    });
    const int job = queue::onlyNewJob(kLetter, before);
    ASSERT_GT(job, 0);
    const auto attributes = queue::jobAttributes(job);
    EXPECT_EQ(attributes.count("media") ? attributes.at("media") : "", "iso_a4_210x297mm");
    // The job carries the option's keyword, not the text that the combo box shows.
    EXPECT_EQ(attributes.count("ColorModel") ? attributes.at("ColorModel") : "", "grayscale");
    // Letter, the queue's own paper, is 792 points high, so the height alone tells the two sheets
    // apart.
    EXPECT_NEAR(queue::pageSizePoints(queue::output(kLetter)).height(), 842, 1) << "an A4 sheet";
}

TEST_F(PrintDialog, ConfirmedPaperOrientationAndDuplexPrintNowAndLater)
{
    int before = queue::lastJobId(kLetter);
    printFromDialog([](QPrintDialog* dialog) {
        inProperties(dialog, [](QDialog* properties) {
            EXPECT_EQ(paperShown(properties), QStringLiteral("Letter")) << "the queue's paper, not the locale's";
            choosePaper(properties, "A4");
            child<QAbstractButton>(properties, "landscape")->click();
            properties->accept();
        });
        // click() works on a hidden button as long as it is enabled, so the options pane need not
        // be unfolded here as it is for turnOn.
        child<QAbstractButton>(dialog, "duplexLong")->click();
        dialog->accept();
    });
    int job = queue::onlyNewJob(kLetter, before);
    ASSERT_GT(job, 0);
    expectA4LandscapeTwoSided(kLetter, job);

    // The next direct print uses the same settings.
    before = queue::lastJobId(kLetter);
    EXPECT_EQ(printDirect(), QStringList{kSucceeded});
    // before was read again after the dialog's job. With the old value both jobs would count as
    // new.
    job = queue::onlyNewJob(kLetter, before);
    ASSERT_GT(job, 0);
    expectA4LandscapeTwoSided(kLetter, job);

    // The dialog opens on them; a change that is cancelled changes nothing.
    {
        // The driver has to exist before Button3 is clicked, because the modal dialog holds up
        // that click until it closes. The block ends the driver's life before the next print.
        ModalDriver driver([](QWidget* widget) {
            auto* dialog = qobject_cast<QPrintDialog*>(widget);
            ASSERT_NE(dialog, nullptr);
            EXPECT_TRUE(child<QAbstractButton>(dialog, "duplexLong")->isChecked());
            inProperties(dialog, [](QDialog* properties) {
                EXPECT_EQ(paperShown(properties), QStringLiteral("A4")) << "the paper confirmed last time";
                EXPECT_TRUE(child<QAbstractButton>(properties, "landscape")->isChecked());
                choosePaper(properties, "A5");
                // Properties is confirmed but the print dialog is not, so A5 must go no further
                // than this dialog. The direct print at the end shows it: that sheet must still be
                // A4.
                properties->accept();
            });
            dialog->reject();
        });
        before = queue::lastJobId(kLetter);
        Form2->Button3->click();
        EXPECT_TRUE(queue::newJobs(kLetter, before, false).empty()) << "cancelled: nothing printed";
    }
    before = queue::lastJobId(kLetter);
    EXPECT_EQ(printDirect(), QStringList{kSucceeded});
    job = queue::onlyNewJob(kLetter, before);
    ASSERT_GT(job, 0);
    expectA4LandscapeTwoSided(kLetter, job);
}

TEST_F(PrintDialog, PrinterSpecificChoiceGoesWithEveryJobAndShowsAgain)
{
    int before = queue::lastJobId(kLetter);
    printFromDialog([](QPrintDialog* dialog) {
        inProperties(dialog, [](QDialog* properties) {
            QComboBox* color = comboOffering(properties, "Black and White");
            ASSERT_NE(color, nullptr);
            EXPECT_EQ(color->currentText(), QStringLiteral("Color")) << "the description's default";
            color->setCurrentIndex(color->findText(QStringLiteral("Black and White")));
            properties->accept();
        });
        dialog->accept();
    });
    // Round 0 checks the dialog's own job and then prints directly; round 1 checks that second
    // job. before moves on ahead of the print, so each round sees one new job.
    for (int round = 0; round < 2; ++round) {
        const int job = queue::onlyNewJob(kLetter, before);
        ASSERT_GT(job, 0);
        const auto attributes = queue::jobAttributes(job);
        EXPECT_EQ(attributes.count("ColorModel") ? attributes.at("ColorModel") : "", "grayscale");
        // Only the printer's own ColorModel option was changed, yet the standard IPP attribute has
        // to agree with it.
        EXPECT_EQ(attributes.count("print-color-mode") ? attributes.at("print-color-mode") : "", "monochrome");
        before = queue::lastJobId(kLetter);
        if (round == 0) {
            EXPECT_EQ(printDirect(), QStringList{kSucceeded});
        }
    }
    ModalDriver driver([](QWidget* widget) {
        auto* dialog = qobject_cast<QPrintDialog*>(widget);
        ASSERT_NE(dialog, nullptr);
        inProperties(dialog, [](QDialog* properties) {
            QComboBox* color = comboOffering(properties, "Black and White");
            ASSERT_NE(color, nullptr);
            EXPECT_EQ(color->currentText(), QStringLiteral("Black and White")) << "the choice confirmed last time";
            properties->accept();
        });
        // Cancelled, since this last opening is there to look at the remembered choice and not to
        // print.
        dialog->reject();
    });
    Form2->Button3->click();
}

TEST_F(PrintDialog, CancellingPropertiesKeepsThePaperTheDialogOpenedOn)
{
    // A5 differs from the queue's Letter and from the A4 tried below, so the final check can tell
    // the kept paper from a reset and from a cancelled change that slipped through.
    CupsPrinter::Current().SetChoice({kLetter, "", {{"media", "iso_a5_148x210mm"}}});
    printFromDialog([](QPrintDialog* dialog) {
        inProperties(dialog, [](QDialog* properties) {
            EXPECT_EQ(paperShown(properties), QStringLiteral("A5"));
            choosePaper(properties, "A4");
            properties->reject();
        });
        // Properties is opened a second time within the same print dialog, then accepted, so a
        // leftover A4 would both show here and be confirmed.
        inProperties(dialog, [](QDialog* properties) {
            EXPECT_EQ(paperShown(properties), QStringLiteral("A5")) << "what was shown before the cancelled change";
            properties->accept();
        });
        dialog->accept();
    });
    EXPECT_EQ(CupsPrinter::Current().Choice().options.at("media"), "iso_a5_148x210mm");
}

// Qt's Properties dialog lies within the screen's free area with its OK and
// Cancel, whatever the screen and scale (CTest runs this on 1920 x 1080 at
// scales 1 and 2 too): what it holds scrolls where it is taller than the
// screen allows, and only there, and is never squeezed.
void expectWithinScreen(QDialog* properties, const std::string& time)
{
    // availableGeometry() leaves out panels and docks, and frameGeometry() counts the title bar
    // and borders, so the whole window is compared with the room it really has.
    const QRect area = properties->screen()->availableGeometry();
    const QRect frame = properties->frameGeometry();
    std::ostringstream whereText;
    whereText << time << ": dialog " << frame.width() << "x" << frame.height() << "+" << frame.x() << "+" << frame.y()
              << " on " << area.width() << "x" << area.height() << "+" << area.x() << "+" << area.y();
    const std::string where = whereText.str();
    EXPECT_TRUE(area.contains(frame)) << where;
    auto* buttons = properties->findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    EXPECT_EQ(buttons->buttons().size(), 2) << "OK and Cancel";
    for (QAbstractButton* button : buttons->buttons()) {
        // A button's own position is relative to its parent, so it is mapped to the dialog's
        // coordinates before being compared with the dialog's rectangle.
        const QRect shown(button->mapTo(properties, QPoint()), button->size());
        EXPECT_TRUE(button->isVisible() && properties->rect().contains(shown))
            << button->text().toStdString() << " lies outside the dialog; " << where;
    }
    // Restricted to direct children so that a scroll area deeper inside, such as a list's, is not
    // mistaken for the one that holds the whole content.
    auto* scroll = properties->findChild<QScrollArea*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(scroll, nullptr) << "what the dialog holds does not scroll";
    QWidget* content = scroll->widget();
    ASSERT_NE(content, nullptr);
    EXPECT_GE(content->height(), content->minimumSizeHint().height()) << where;
    EXPECT_GE(content->width(), content->minimumSizeHint().width()) << where;
    // All the height that is not viewport: window frame, button row and margins. For example, a
    // frame of 700 with a viewport of 600 gives 100, so content wanting 650 needs 750 and fits an
    // area of 1040 but not one of 720.
    const int around = frame.height() - scroll->viewport()->height();
    const int scrolls = scroll->verticalScrollBar()->maximum();
    if (content->sizeHint().height() + around <= area.height()) {
        EXPECT_EQ(scrolls, 0) << "scrolls though it fits; " << where;
        EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0) << where;
    } else {
        EXPECT_GT(scrolls, 0) << "squeezed, not scrolled; " << where;
        // The scroll range has to be exactly the hidden height. In an area of 720 with 100 around
        // it the viewport is 620, so content 650 high scrolls by 30.
        EXPECT_EQ(scrolls, content->height() - scroll->viewport()->height()) << where;
        EXPECT_EQ(frame.height(), area.height()) << "the room left unused; " << where;
    }
}

TEST_F(PrintDialog, PropertiesLieWithinTheScreen)
{
    printFromDialog([](QPrintDialog* dialog) {
        // Opened twice because a size or position kept from the first time must not push the
        // second beyond the screen.
        for (const char* time : {"first opened", "opened again"})
            inProperties(dialog, [time](QDialog* properties) {
                expectWithinScreen(properties, time);
                properties->reject();
            });
        dialog->reject();
    });
}

TEST_F(PrintDialog, SettingsLeftAloneStayTheDestinationsOwn)
{
    for (const bool openProperties : {false, true}) {
        // Cleared in each pass, or the second would start from the printer that the first one
        // confirmed.
        CupsPrinter::Current().SetChoice({});
        printFromDialog([&](QPrintDialog* dialog) {
            // Accepting Properties unchanged must not turn the values it shows into options of the
            // user's. They would then override the destination's own settings in later prints.
            if (openProperties)
                inProperties(dialog, [](QDialog* properties) { properties->accept(); });
            dialog->accept();
        });
        EXPECT_EQ(CupsPrinter::Current().Choice().printer.name, kLetter) << "the printer confirmed";
        // The text after << is built only when the check fails, so the lambda that lists the
        // leftover options costs nothing otherwise.
        EXPECT_TRUE(CupsPrinter::Current().Choice().options.empty())
            << "properties opened: " << openProperties << ", options: " << [] {
                   std::string all;
                   for (const auto& [name, value] : CupsPrinter::Current().Choice().options)
                       all += name + "=" + value + " ";
                   return all;
               }();
    }
}

TEST_F(PrintDialog, GoingToAnotherPrinterAndBackKeepsTheSettingsShown)
{
    // sides is visible in the dialog, while copies is never touched by this test, so the end also
    // shows that options the steps leave alone are carried through.
    CupsPrinter::Current().SetChoice({kLetter, "", {{"sides", "two-sided-long-edge"}, {"copies", "2"}}});
    printFromDialog([](QPrintDialog* dialog) {
        EXPECT_TRUE(child<QAbstractButton>(dialog, "duplexLong")->isChecked());
        choosePrinter(dialog, kOther);
        EXPECT_TRUE(child<QAbstractButton>(dialog, "noDuplex")->isChecked()) << "the other printer's own";
        choosePrinter(dialog, kLetter);
        EXPECT_TRUE(child<QAbstractButton>(dialog, "duplexLong")->isChecked()) << "back: as it opened";
        dialog->accept();
    });
    const JobOptions& options = CupsPrinter::Current().Choice().options;
    EXPECT_EQ(options.count("sides") ? options.at("sides") : "", "two-sided-long-edge");
    EXPECT_EQ(options.count("copies") ? options.at("copies") : "", "2");
}

TEST_F(PrintDialog, NoPageRangeCanBeReached)
{
    printFromDialog([&](QPrintDialog* dialog) {
        // In a hidden dialog no control could be reached, and the checks below would pass without
        // proving anything.
        ASSERT_TRUE(dialog->isVisible());
        EXPECT_EQ(reachablePageRangeControls(dialog), QStringList()) << "when the dialog opens";
        // Folded, the options pane hides the range whatever the program does: look unfolded.
        showDialogOptions(dialog);
        EXPECT_EQ(reachablePageRangeControls(dialog), QStringList()) << "with the options shown";
        // Choosing a printer makes the dialog set up its controls anew, which could bring the
        // range back, so it is checked once more.
        choosePrinter(dialog, kOther);
        EXPECT_EQ(reachablePageRangeControls(dialog), QStringList()) << "after choosing another printer";
        dialog->reject();
    });
}

// A printer instance (options saved under NAME/INSTANCE) chosen in the dialog.
class PrintDialogWithSavedOptions : public PrintDialogWithSaved {
protected:
    // The text is a line in the form of CUPS's saved options: Dest, the printer with its instance
    // after a slash, then the options as name=value.
    PrintDialogWithSavedOptions() : PrintDialogWithSaved("Dest " + kOther + "/draft copies=2 media=iso_a5_148x210mm\n") {}
};

TEST_F(PrintDialogWithSavedOptions, ChosenInstancePrintsWithItsOptions)
{
    // True means the test has already had its run in a separate process, so this one must not go
    // on to print as well.
    if (ranInAProcessOfItsOwn())
        return;
    int before = queue::lastJobId(kOther);
    printFromDialog([](QPrintDialog* dialog) {
        choosePrinter(dialog, kOther + "/draft");
        dialog->accept();
    });
    EXPECT_EQ(CupsPrinter::Current().Choice().printer.name, kOther);
    // The list shows the name and the instance joined by a slash, but the choice keeps them apart,
    // so "/draft" must not end up in the printer's name.
    EXPECT_EQ(CupsPrinter::Current().Choice().printer.instance, "draft");
    for (int round = 0; round < 2; ++round) {
        const int job = queue::onlyNewJob(kOther, before);
        ASSERT_GT(job, 0);
        const auto attributes = queue::jobAttributes(job);
        EXPECT_EQ(attributes.at("copies"), "2");
        EXPECT_EQ(attributes.at("media"), "iso_a5_148x210mm");
        // And every later print.
        before = queue::lastJobId(kOther);
        if (round == 0) {
            EXPECT_EQ(printDirect(), QStringList{kSucceeded});
        }
    }
}
