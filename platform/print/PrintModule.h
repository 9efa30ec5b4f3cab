#pragma once

// Everything that needs the print libraries (libcups and what it loads, Qt
// PrintSupport, the PDF writer's compressor) is the print module's: the
// printer, the print dialog's work and the CUPS back end. The program loads
// the module at its first use, which comes once the control window has
// painted (TForm::Painted), so that starting the program loads none of them;
// the tests and benchmarks have it linked in. The rest of the program reaches
// it through Printer() and TPrintDialog only.

#include "PrintDialogRequest.h"

#include <functional>

class QWidget;
class TPrinter;

class PrintModule {
public:
    // Out of line (TPrinter.cpp): the one place of its type information.
    virtual ~PrintModule();

    virtual TPrinter* Printer() = 0;
    // TPrintDialog::Execute's work: the system print dialog over owner.
    virtual bool ExecutePrintDialog(const PrintDialogRequest& request, QWidget* owner) = 0;

    // The module, loaded at the first call from any thread; raises Exception
    // when it cannot be loaded (and tries again at the next call).
    static PrintModule& Get();
    // It is loaded.
    static bool Loaded();
    // Runs setup once the module has been loaded, at once when it is.
    static void AtLoad(std::function<void(PrintModule&)> setup);
};
