/*
 * Passes itself to the print module as the request, with its owner.
 */
#include "TPrintDialog.h"

#include "PrintModule.h"

#include <QWidget>

TPrintDialog::TPrintDialog(QWidget* owner) : QObject(owner), owner_(owner) {}

bool TPrintDialog::Execute() { return PrintModule::Get().ExecutePrintDialog(*this, owner_); }
