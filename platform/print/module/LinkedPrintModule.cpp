// The print module linked into the program (tests, benchmarks).

#include "CupsPrintModule.h"
#include "PrintModuleSource_p.h"

PrintModule& printmodule::Load() { return CupsPrintModule::Instance(); }
