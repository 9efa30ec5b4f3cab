#include "TPrintDialog.h"

#include "FaultPoint.h"
#include "TApplication.h"
#include "TForm.h"
#include "TPrinter.h"

#include <QGroupBox>
#include <QPrintDialog>
#include <QPrinter>

TPrintDialog::TPrintDialog(QObject* parent) : QObject(parent) {}

bool TPrintDialog::Execute()
{
    // The dialog edits a printer of its own, so that a choice made and then
    // cancelled never reaches the current printer.
    QPrinter choice(QPrinter::HighResolution);
    TPrinter& current = *Printer();
    if (!current.PrinterName().empty())
        choice.setPrinterName(QString::fromStdString(current.PrinterName()));
    choice.setCopyCount(current.Copies());
    choice.setFromTo(FromPage, ToPage);

    QPrintDialog dialog(&choice, Application->MainForm());
    // Setting the range bounds switches the range option back on: options last.
    dialog.setMinMax(MinPage, MaxPage);
    QAbstractPrintDialog::PrintDialogOptions options = QAbstractPrintDialog::PrintCollateCopies
        | QAbstractPrintDialog::PrintShowPageSize;
    if (Options.contains(TPrintDialogOption::poPrintToFile))
        options |= QAbstractPrintDialog::PrintToFile;
    if (Options.contains(TPrintDialogOption::poPageNums))
        options |= QAbstractPrintDialog::PrintPageRange;
    if (Options.contains(TPrintDialogOption::poSelection))
        options |= QAbstractPrintDialog::PrintSelection;
    dialog.setOptions(options);
    // Without either option Qt still shows its print-range group with a free
    // page field; nothing there applies to a one-page document.
    if (!(options & (QAbstractPrintDialog::PrintPageRange | QAbstractPrintDialog::PrintSelection)))
        if (auto* range = dialog.findChild<QGroupBox*>(QStringLiteral("gbPrintRange")))
            range->hide();

    faults::point("QPrintDialog::exec");
    if (dialog.exec() != QDialog::Accepted)
        return false;
    current.SetPrinter(choice.printerName().toStdString(), choice.copyCount());
    return true;
}
