/*
 * Copies the bitmap into a header block and a pixel block, then has GDI stretch that copy over the
 * page; both blocks free themselves on every return.
 */
#include "StretchBitmapToPage.h"

#include "Dib.h"
#include "TBitmap.h"
#include "TCanvas.h"
#include "TPrinter.h"

#include <cstddef>
#include <memory>
#include <new>

namespace {

using Buffer = std::unique_ptr<std::byte[]>;

// Null when the memory cannot be had: the caller reports failure, never draws.
Buffer allocate(unsigned size) { return Buffer(new (std::nothrow) std::byte[size]); }

} // namespace

bool StretchBitmapToPage(const TBitmap& bitmap, TCanvas& canvas, TPoint origin)
{
    unsigned headerSize = 0;
    unsigned imageSize = 0;
    GetDIBSizes(bitmap.Handle(), headerSize, imageSize);
    if (headerSize == 0 || imageSize == 0)
        return false;

    const Buffer pixels = allocate(imageSize);
    const Buffer header = allocate(headerSize);
    if (!pixels || !header)
        return false;
    if (!GetDIB(bitmap.Handle(), bitmap.Palette(), header.get(), pixels.get()))
        return false;

    // Width and height scale independently: an 832 x 1000 bitmap on a 4160 x 6000 page grows 5
    // times across and 6 times down.
    const TPrinter& printer = *Printer();
    const int drawn = StretchDIBits(canvas.Handle(), origin.X, origin.Y, printer.PageWidth(), printer.PageHeight(),
                                    0, 0, bitmap.Width(), bitmap.Height(), pixels.get(),
                                    reinterpret_cast<const BITMAPINFO*>(header.get()), DIB_RGB_COLORS, SRCCOPY);
    // StretchDIBits returns the number of scan lines copied, 0 on failure.
    return drawn != 0;
}
