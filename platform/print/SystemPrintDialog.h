#pragma once

// The print module's part of TPrintDialog: Qt's print dialog, opened on the
// current printer, over owner's window. A confirmed choice becomes the
// current printer's; true when the user confirmed.

class QWidget;
class TPrintDialog;

bool ExecuteSystemPrintDialog(const TPrintDialog& request, QWidget* owner);
