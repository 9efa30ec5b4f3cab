// Return in the print dialog prints, whichever widget has the focus, on the
// desktops whose theme makes Return press the focused widget (GNOME: Qt's
// GNOME theme opens a list or ticks a box with it), as everywhere else. The
// print_dialog_keys_on_gnome entry runs these on an X server in a GNOME
// session; where the theme does not press with Return they are skipped.
#include "Unit2.h"
#include "support/ModalDriver.h"
#include "support/PrintFixture.h"
#include "support/PrintQueue.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QPrintDialog>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

const std::string kDefault = "report-pdf";

// Whether the session's theme presses a focused list with Return (opens it).
bool themePressesListsWithReturn()
{
    QDialog dialog;
    auto* layout = new QVBoxLayout(&dialog);
    auto* combo = new QComboBox(&dialog);
    combo->addItems({QStringLiteral("one"), QStringLiteral("two")});
    layout->addWidget(combo);
    dialog.show();
    makeActiveWindow(&dialog);
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Return);
    const bool opened = combo->view()->isVisible();
    combo->hidePopup();
    return opened;
}

struct FocusCase {
    const char* name;
    const char* widget; // object name in Qt's dialog
};

void PrintTo(const FocusCase& focus, std::ostream* out) { *out << focus.name; }

class ReturnInPrintDialog : public PrintFixture, public testing::WithParamInterface<FocusCase> {};

TEST_P(ReturnInPrintDialog, PrintsWithoutOpeningTheWidget)
{
    if (!themePressesListsWithReturn())
        GTEST_SKIP() << "the session's theme does not press lists with Return (XDG_CURRENT_DESKTOP="
                     << qgetenv("XDG_CURRENT_DESKTOP").toStdString() << ", platform "
                     << QGuiApplication::platformName().toStdString() << ")";
    const int before = queue::lastJobId(kDefault);
    bool popupOpened = false;
    bool stillOpen = false;
    ModalDriver driver([&](QWidget* dialog) {
        auto* print = qobject_cast<QPrintDialog*>(dialog);
        ASSERT_NE(print, nullptr) << dialog->metaObject()->className();
        auto* focused = print->findChild<QWidget*>(QLatin1String(GetParam().widget));
        ASSERT_NE(focused, nullptr) << GetParam().widget;
        makeActiveWindow(print);
        focused->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), focused);
        QTest::keyClick(focused, Qt::Key_Return);
        popupOpened = QApplication::activePopupWidget() != nullptr;
        stillOpen = print->isVisible();
        if (popupOpened)
            QApplication::activePopupWidget()->close();
        if (stillOpen)
            ModalDriver::reject(dialog);
    });
    Form2->Button3->click();
    EXPECT_FALSE(popupOpened) << "Return opened a list";
    EXPECT_FALSE(stillOpen) << "the dialog stayed open";
    EXPECT_TRUE(driver.messages().isEmpty());
    EXPECT_EQ(queue::newJobs(kDefault, before).size(), 1u) << "one job printed";
}

INSTANTIATE_TEST_SUITE_P(Focus, ReturnInPrintDialog,
                         testing::Values(FocusCase{"PrinterList", "printers"},
                                         FocusCase{"CollateBox", "collate"}),
                         [](const testing::TestParamInfo<FocusCase>& info) { return std::string(info.param.name); });

// In an open list Return picks the item, and the dialog stays.
TEST_F(PrintFixture, ReturnInAnOpenPrinterListPicksTheItem)
{
    if (!themePressesListsWithReturn())
        GTEST_SKIP() << "the session's theme does not press lists with Return";
    const int before = queue::lastJobId(kDefault);
    bool stayed = false;
    ModalDriver driver([&](QWidget* dialog) {
        auto* print = qobject_cast<QPrintDialog*>(dialog);
        ASSERT_NE(print, nullptr);
        auto* printers = print->findChild<QComboBox*>(QStringLiteral("printers"));
        ASSERT_NE(printers, nullptr);
        makeActiveWindow(print);
        printers->setFocus();
        printers->showPopup();
        ASSERT_NE(QApplication::activePopupWidget(), nullptr);
        QTest::keyClick(printers->view(), Qt::Key_Return);
        stayed = print->isVisible() && !QApplication::activePopupWidget();
        ModalDriver::reject(dialog);
    });
    Form2->Button3->click();
    EXPECT_TRUE(stayed) << "the list closed on its item and the dialog stayed";
    EXPECT_TRUE(queue::newJobs(kDefault, before, false).empty()) << "nothing printed";
}

} // namespace
