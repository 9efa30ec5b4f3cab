// libFuzzer target: TGIFImage decoding arbitrary bytes, then conversion into a bitmap.
#include "Exception.h"
#include "TBitmap.h"
#include "TGIFImage.h"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TGIFImage gif;
    try {
        gif.LoadFromMemory(std::as_bytes(std::span(data, size)));
    } catch (const Exception&) {
        // Rejecting the bytes with Exception is a valid outcome; an exception of another type
        // escapes and stops the fuzzer.
        return 0;
    }
    TBitmap bitmap;
    bitmap.Assign(gif);
    // The trap turns a mismatch into a crash that libFuzzer reports.
    if (bitmap.Width() != gif.Width() || bitmap.Height() != gif.Height() || bitmap.BitsPerPixel() != 8)
        __builtin_trap();
    return 0;
}
