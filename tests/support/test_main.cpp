#include "Dialogs.h"
#include "TApplication.h"
#include "TPrinter.h"
#include "Unit1.h"
#include "Unit2.h"

#include <gtest/gtest.h>

// Every test program runs with the application up and both windows created, as
// the program itself starts; the control window is not shown unless a test shows it.
int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    Application->Initialize();
    // What becomes of a page after the service took it is told once the
    // command's own boxes are closed; ending the program ends the following.
    Printer()->FollowJobs(ShowMessageLater);
    Application->AtShutdown([] { Printer()->EndFollowing(); });
    Application->CreateForm(Form2);
    Application->CreateForm(Form1);
    const int status = RUN_ALL_TESTS();
    Application->Shutdown();
    return status;
}
