#pragma once

// The print module's part of TPrintDialog: Qt's print dialog, opened on the
// current printer, over owner's window. A confirmed choice becomes the
// current printer's; true when the user confirmed.

#include "PrintDialogRequest.h"

class QWidget;

bool ExecuteSystemPrintDialog(const PrintDialogRequest& request, QWidget* owner);
