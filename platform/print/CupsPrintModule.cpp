/*
 * Forwards the print interface to one shared printer and the system dialog; module and printer are
 * each built on the first call for them.
 */
#include "CupsPrintModule.h"

#include "CupsPrinter.h"
#include "SystemPrintDialog.h"

CupsPrintModule& CupsPrintModule::Instance()
{
    static CupsPrintModule module;
    return module;
}

CupsPrinter& CupsPrinter::Current()
{
    static CupsPrinter printer;
    return printer;
}

TPrinter* CupsPrintModule::Printer() { return &CupsPrinter::Current(); }

bool CupsPrintModule::ExecutePrintDialog(const PrintDialogRequest& request, QWidget* owner)
{
    return ExecuteSystemPrintDialog(request, owner);
}
