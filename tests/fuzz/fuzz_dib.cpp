// libFuzzer target: StretchDIBits interpreting arbitrary headers and rows onto
// an image device, and GetDIB round trips of arbitrary small bitmaps. The input
// layout is described in DibFuzz.cpp.
#include "DibFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    runDibCase(data, size);
    return 0;
}
