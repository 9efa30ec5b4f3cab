/*
 * Both functions end in one modal box owned by the main form; the deferred one checks for ending
 * only when its queued call runs.
 */
#include "Dialogs.h"

#include "MessageBox.h"
#include "TApplication.h"
#include "TForm.h"

void ShowMessage(const std::string& text)
{
    // Asked to end, the program shows nothing more.
    if (Application->Ending())
        return;
    MessageBox box(QMessageBox::NoIcon, Application->Title(), QString::fromStdString(text), Application->MainForm());
    box.exec();
}

void ShowMessageLater(const std::string& text)
{
    Application->Later([text] { ShowMessage(text); });
}
