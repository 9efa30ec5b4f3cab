#include "PrintModule.h"
#include "TPrinter.h"

// The key functions of the module's two interfaces: their type information is
// made here alone, in the library the program and the module share, so that
// the program's calls into the module's objects are checked against the same
// types the module built them with.
TPrinter::~TPrinter() = default;

PrintModule::~PrintModule() = default;
