#pragma once

// The print module's own side of PrintModule: the one printer of the program
// (CupsPrinter), and Qt's print dialog.

#include "PrintModule.h"

class CupsPrintModule final : public PrintModule {
public:
    static CupsPrintModule& Instance();

    TPrinter* Printer() override;
    bool ExecutePrintDialog(const PrintDialogRequest& request, QWidget* owner) override;
};
