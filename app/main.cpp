#include "Dialogs.h"
#include "PrintModule.h"
#include "TApplication.h"
#include "TPrinter.h"
#include "Unit1.h"
#include "Unit2.h"

#include <exception>

int main(int argc, char** argv)
{
    try {
        Application->Initialize(argc, argv);
        // What becomes of a page after the service took it is told once the
        // command's own boxes are closed; ending the program ends the following.
        // Both once the printer is there: the print module comes after the start.
        PrintModule::AtLoad([](PrintModule& printing) { printing.Printer()->FollowJobs(ShowMessageLater); });
        Application->AtShutdown([] {
            if (PrintModule::Loaded())
                Printer()->EndFollowing();
        });
        Application->CreateForm(Form2);
        Application->CreateForm(Form1);
        Application->Run();
    } catch (const std::exception& error) {
        Application->ShowException(error);
        // The windows go while the toolkit still stands, not at exit.
        Application->Shutdown();
        return 1;
    }
    return 0;
}
