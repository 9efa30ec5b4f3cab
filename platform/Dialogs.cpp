/*
 * Shows a message box over the main form and returns once the user has closed it.
 */
#include "Dialogs.h"

#include "FaultPoint.h"
#include "TApplication.h"
#include "TForm.h"

#include <QMessageBox>

void ShowMessage(const std::string& text)
{
    QMessageBox box(QMessageBox::NoIcon, Application->Title(), QString::fromStdString(text), QMessageBox::Ok,
                    Application->MainForm());
    // Markup in the text is shown literally.
    box.setTextFormat(Qt::PlainText);
    faults::point("QMessageBox::exec");
    box.exec();
}
