#include "Dialogs.h"

#include "TApplication.h"
#include "TForm.h"

#include <QMessageBox>

void ShowMessage(const std::string& text)
{
    // Asked to end, the program shows nothing more.
    if (Application->Ending())
        return;
    QMessageBox box(QMessageBox::NoIcon, Application->Title(), QString::fromStdString(text), QMessageBox::Ok,
                    Application->MainForm());
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void ShowMessageLater(const std::string& text)
{
    Application->Later([text] { ShowMessage(text); });
}
