/*
 * Hands out one module and one printer, each made at its first use, and leaves the dialog to
 * ExecuteSystemPrintDialog.
 */
#include "CupsPrintModule.h"

#include "CupsPrinter.h"
#include "SystemPrintDialog.h"

CupsPrintModule& CupsPrintModule::Instance()
{
    static CupsPrintModule module;
    return module;
}

TPrinter* CupsPrintModule::Printer()
{
    static CupsPrinter printer;
    return &printer;
}

bool CupsPrintModule::ExecutePrintDialog(TPrintDialog& dialog, QWidget* owner)
{
    return ExecuteSystemPrintDialog(dialog, owner);
}
