// What the program looks up in the print module once it has loaded it.

#include "CupsPrintModule.h"
#include "PrintModuleSource_p.h"

extern "C" __attribute__((visibility("default"))) PrintModule* reportprint_print_module()
{
    return &CupsPrintModule::Instance();
}
