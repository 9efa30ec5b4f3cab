#include "Dialogs.h"

#include "TApplication.h"
#include "TForm.h"

#include <QMessageBox>

void ShowMessage(const std::string& text)
{
    QMessageBox box(QMessageBox::NoIcon, Application->Title(), QString::fromStdString(text), QMessageBox::Ok,
                    Application->MainForm());
    box.exec();
}
