#pragma once

// The print dialog of "Button3" driven as a user would, for the tests of the
// print dialog: on the harness's queues, report-pdf (the default, Letter) and
// second-pdf.

#include "Unit2.h"
#include "support/ModalDriver.h"
#include "support/PrintFixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QPrintDialog>
#include <QTimer>

#include <functional>
#include <string>
#include <utility>

inline const std::string kLetter = "report-pdf";
inline const std::string kOther = "second-pdf";

// Clicks "Button3" and hands the print dialog to answer, which closes it.
inline void printFromDialog(const std::function<void(QPrintDialog*)>& answer)
{
    bool seen = false;
    ModalDriver driver([&](QWidget* dialog) {
        if (auto* print = qobject_cast<QPrintDialog*>(dialog)) {
            seen = true;
            return answer(print);
        }
        ADD_FAILURE() << "unexpected dialog " << dialog->metaObject()->className();
        ModalDriver::accept(dialog);
    });
    Form2->Button3->click();
    EXPECT_TRUE(seen) << "the print dialog was shown";
    EXPECT_TRUE(driver.messages().isEmpty()) << driver.messages().join(QLatin1Char('|')).toStdString();
}

template <class Widget = QWidget>
Widget* child(QWidget* parent, const char* name)
{
    auto* widget = parent->findChild<Widget*>(QLatin1String(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

// Presses "Properties" and hands its dialog to act, which closes it.
inline void inProperties(QPrintDialog* dialog, const std::function<void(QDialog*)>& act)
{
    // The timer fires at every turn of the event loop: first in the loop
    // that waits while Qt asks the service for the printer, then in the
    // Properties dialog's own; should it not open, the timer stops first.
    bool opened = false;
    QTimer turns;
    turns.setInterval(0);
    QObject::connect(&turns, &QTimer::timeout, [&] {
        auto* properties = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!properties || properties == dialog)
            return;
        turns.stop();
        opened = true;
        act(properties);
    });
    turns.start();
    child<QAbstractButton>(dialog, "properties")->click();
    turns.stop();
    EXPECT_TRUE(opened);
}

inline void choosePrinter(QPrintDialog* dialog, const std::string& name)
{
    auto* printers = child<QComboBox>(dialog, "printers");
    const int index = printers->findText(QString::fromStdString(name));
    ASSERT_GE(index, 0) << name;
    printers->setCurrentIndex(index);
}

class PrintDialog : public PrintFixture {};

// The dialog with options saved in ~/.cups/lpoptions.
class PrintDialogWithSaved : public PrintDialog {
protected:
    explicit PrintDialogWithSaved(std::string lpoptions) : lpoptions_(std::move(lpoptions)) {}
    void SetUp() override
    {
        home_.save(lpoptions_);
        PrintDialog::SetUp();
    }

    const std::string lpoptions_;
    PrivateHome home_; // made before SetUp asks anything of libcups
};
