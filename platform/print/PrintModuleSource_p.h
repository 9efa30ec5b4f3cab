#pragma once

// Private to PrintModule: where the module comes from. The program loads it
// from its file (module/LoadedPrintModule.cpp); the tests and benchmarks link
// it in (module/LinkedPrintModule.cpp). Each program links one of the two.

class PrintModule;

namespace printmodule {

// Called once, under PrintModule's lock; raises Exception on failure.
PrintModule& Load();

// The function the module's file exports, which gives its PrintModule.
using Entry = PrintModule* (*)();
inline constexpr char kEntry[] = "reportprint_print_module";

} // namespace printmodule
