// The print dialog's reach into Qt's private parts: every name it relies on
// is there, and what it presets and reads back through them (and through the
// printer the dialog is given) prints as the dialog showed it.
#include "CupsPrinter.h"
#include "QtPrintDialogInternals_p.h"
#include "TPrinter.h"
#include "support/PrintDialogDriver.h"
#include "support/PrintQueue.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
#include <QPrintDialog>

#include <gtest/gtest.h>

#include <utility>

// What Qt keeps of its Job Options and pages per sheet (in its print engine)
// goes with the job and stays with the printer.
TEST_F(PrintDialog, PagesPerSheetChosenGoWithTheJob)
{
    const int before = queue::lastJobId(kLetter);
    printFromDialog([](QPrintDialog* dialog) {
        inProperties(dialog, [](QDialog* properties) {
            auto* perSheet = child<QComboBox>(properties, "pagesPerSheetCombo");
            ASSERT_NE(perSheet, nullptr);
            // Qt lists 1, 2, 4, 6, 9 and 16 pages, in the session's language.
            ASSERT_GE(perSheet->count(), 2);
            perSheet->setCurrentIndex(1);
            properties->accept();
        });
        dialog->accept();
    });
    EXPECT_EQ(CupsPrinter::Current().Choice().options.count("number-up") ? CupsPrinter::Current().Choice().options.at("number-up") : "", "2");
    const int job = queue::onlyNewJob(kLetter, before);
    ASSERT_GT(job, 0);
    const auto attributes = queue::jobAttributes(job);
    EXPECT_EQ(attributes.count("number-up") ? attributes.at("number-up") : "", "2");
}


// Every private name of Qt's print dialog the program relies on is there, in
// the real dialog and its Properties, on this Qt: on one where a name is gone
// this fails and names it (the program would log it and leave that part as Qt
// does it).
TEST_F(PrintDialog, EveryPrivateNameReliedOnIsThere)
{
    printFromDialog([](QPrintDialog* dialog) {
        EXPECT_EQ(QtPrintDialogInternals::MissingIn(*dialog), QStringList());
        for (const char* time : {"first opened", "opened again"})
            inProperties(dialog, [time](QDialog* properties) {
                EXPECT_EQ(QtPrintDialogInternals::MissingInProperties(*properties), QStringList()) << time;
                // The queue's description has options of its own, so the names
                // they are found by were looked at, not passed over.
                QtPrintDialogInternals::Parts parts(*qobject_cast<QPrintDialog*>(properties->parentWidget()));
                EXPECT_TRUE(parts.IsProperties(properties)) << time;
                EXPECT_FALSE(parts.PrinterOptions(*properties).empty()) << time;
                properties->reject();
            });
        dialog->reject();
    });
}

// A printer whose saved orientation is landscape, beside the current one.
class PrintDialogWithALandscapePrinter : public PrintDialogWithSaved {
protected:
    PrintDialogWithALandscapePrinter() : PrintDialogWithSaved("Dest " + kOther + " orientation-requested=4\n") {}
};

// Qt makes the Properties of another printer chosen in the dialog anew; they
// open on that printer's own orientation, as on the way back the current
// one's, and left alone it stays the printer's own.
TEST_F(PrintDialogWithALandscapePrinter, AnotherPrintersPropertiesOpenOnItsOwnOrientation)
{
    if (ranInAProcessOfItsOwn())
        return;
    const int before = queue::lastJobId(kOther);
    printFromDialog([](QPrintDialog* dialog) {
        for (const auto& [name, shown] : {std::pair{kOther, "landscape"}, {kLetter, "portrait"}, {kOther, "landscape"}}) {
            choosePrinter(dialog, name);
            inProperties(dialog, [&](QDialog* properties) {
                EXPECT_TRUE(child<QAbstractButton>(properties, shown)->isChecked()) << name;
                properties->accept();
            });
        }
        dialog->accept();
    });
    EXPECT_EQ(CupsPrinter::Current().Choice().printer.name, kOther);
    EXPECT_EQ(CupsPrinter::Current().Choice().options.count("orientation-requested"), 0u) << "left alone: the printer's own";
    const int job = queue::onlyNewJob(kOther, before);
    ASSERT_GT(job, 0);
    const auto attributes = queue::jobAttributes(job);
    EXPECT_EQ(attributes.count("orientation-requested") ? attributes.at("orientation-requested") : "", "landscape");
}
