#include "TApplication.h"
#include "Unit1.h"
#include "Unit2.h"

#include <exception>

int main()
{
    try {
        Application->Initialize();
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
