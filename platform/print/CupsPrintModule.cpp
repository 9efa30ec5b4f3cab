#include "CupsPrintModule.h"

#include "SystemPrintDialog.h"
#include "TPrinter.h"

CupsPrintModule& CupsPrintModule::Instance()
{
    static CupsPrintModule module;
    return module;
}

TPrinter* CupsPrintModule::Printer()
{
    static TPrinter printer;
    return &printer;
}

bool CupsPrintModule::ExecutePrintDialog(TPrintDialog& dialog, QWidget* owner)
{
    return ExecuteSystemPrintDialog(dialog, owner);
}
