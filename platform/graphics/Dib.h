#pragma once

// Device-independent bitmaps and the graphics calls that move them.
//
// Layout produced by GetDIB and read by StretchDIBits:
//   header buffer: BITMAPINFOHEADER (40 bytes, the struct below as it lies in
//                  memory: fields in the machine's byte order), then for
//                  8-bit bitmaps a colour table of 256 RGBQUADs (blue, green,
//                  red, reserved); 32-bit bitmaps have no colour table.
//   pixel buffer:  rows bottom-up (the first row in memory is the bottom row
//                  of the picture) when biHeight > 0, top-down when it is < 0;
//                  each row padded to a multiple of 4 bytes. 8-bit pixels are
//                  colour-table indexes, 32-bit pixels are 0xuuRRGGBB words
//                  (uu unused) in the machine's byte order: blue, green, red,
//                  unused in memory on a little-endian machine.

#include <cstdint>
#include <vector>

class QImage;
class QPainter;

using HDC = QPainter*;           // a device context is an active painter on a device
using HBITMAP = const QImage*;

// A logical palette: RGB entries as 0xffRRGGBB.
struct LogPalette {
    std::vector<std::uint32_t> entries;
};
using HPALETTE = const LogPalette*;

struct BITMAPINFOHEADER {
    std::uint32_t biSize;
    std::int32_t biWidth;
    std::int32_t biHeight;
    std::uint16_t biPlanes;
    std::uint16_t biBitCount;
    std::uint32_t biCompression;
    std::uint32_t biSizeImage;
    std::int32_t biXPelsPerMeter;
    std::int32_t biYPelsPerMeter;
    std::uint32_t biClrUsed;
    std::uint32_t biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

struct RGBQUAD {
    std::uint8_t rgbBlue;
    std::uint8_t rgbGreen;
    std::uint8_t rgbRed;
    std::uint8_t rgbReserved;
};
static_assert(sizeof(RGBQUAD) == 4);

struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};

inline constexpr std::uint32_t BI_RGB = 0;
inline constexpr unsigned DIB_RGB_COLORS = 0;
inline constexpr std::uint32_t SRCCOPY = 0x00CC0020;

// Sizes of the two buffers GetDIB fills for the bitmap: both 0 when the bitmap
// is empty or cannot be copied (unsupported depth, too large).
void GetDIBSizes(HBITMAP bitmap, unsigned& infoHeaderSize, unsigned& imageSize);

// Fills the header buffer (infoHeaderSize bytes) and the pixel buffer (imageSize
// bytes) as reported by GetDIBSizes. For 8-bit bitmaps the colour table comes
// from palette when given, else from the bitmap's own colours.
bool GetDIB(HBITMAP bitmap, HPALETTE palette, void* bitmapInfo, void* bits);

// Draws the source rectangle of a device-independent bitmap over the destination
// rectangle as a plain copy of its pixels, scaled independently in each direction.
// For bottom-up bitmaps ySrc counts from the bottom row. Accepts 8- and 32-bit
// BI_RGB bitmaps with DIB_RGB_COLORS and SRCCOPY; bits must hold all rows the
// header describes. Returns the number of rows drawn, or 0 (nothing drawn) when the
// device context, the header or a rectangle is unusable.
int StretchDIBits(HDC dc, int xDest, int yDest, int destWidth, int destHeight,
                  int xSrc, int ySrc, int srcWidth, int srcHeight,
                  const void* bits, const BITMAPINFO* bitmapInfo,
                  unsigned usage, std::uint32_t rop);
