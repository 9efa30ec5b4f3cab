/*
 * Gathers the public fields into a request and leaves the dialog to PrintModule.
 */
#include "TPrintDialog.h"

#include "PrintModule.h"

#include <QWidget>

TPrintDialog::TPrintDialog(QWidget* owner) : QObject(owner), owner_(owner) {}

bool TPrintDialog::Execute()
{
    return PrintModule::Get().ExecutePrintDialog({Options, FromPage, MinPage, ToPage, MaxPage}, owner_);
}
