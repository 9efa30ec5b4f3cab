#pragma once

#include "PrintDialogRequest.h"

#include <QObject>

class QWidget;

// The system print dialog. It offers the printer choice (and copies); the page
// range and selection only when Options ask for them, print to file likewise.
// A printer the user confirms becomes the current printer; cancelling changes nothing.
class TPrintDialog : public QObject {
    Q_OBJECT
public:
    // The dialog opens over owner's window, and goes with owner.
    explicit TPrintDialog(QWidget* owner = nullptr);

    // True when the user confirmed.
    bool Execute();

    TPrintDialogOptions Options;
    int FromPage = 0;
    int MinPage = 0;
    int ToPage = 0;
    int MaxPage = 0;

private:
    QWidget* const owner_;
};
