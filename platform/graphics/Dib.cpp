/*
 * Copies a QImage out into a header buffer and a bottom-up pixel buffer, and paints such buffers
 * back through a QPainter. GetDIBSizes and GetDIB both take their figures from layoutOf, so a
 * caller asks for the sizes, allocates both buffers and then calls GetDIB on the unchanged bitmap.
 * In the other direction StretchDIBits has wrapDib check the header and present the memory as a
 * QImage, then draws from that. Both directions compute row lengths with rowBytes, and nothing is
 * remembered between calls.
 */
#include "Dib.h"

#include "FaultPoint.h"

#include <QImage>
#include <QPainter>

#include <cstring>
#include <limits>

namespace {

constexpr unsigned kColourTableEntries = 256;
constexpr unsigned kHeaderSize = sizeof(BITMAPINFOHEADER);

// Rounds a row up to whole 32-bit words: 5 pixels of 8 bits are 40 bits, (40 + 31) / 32 gives 2
// words, so 8 bytes. The width is 64-bit so that the multiplication cannot overflow.
std::uint64_t rowBytes(std::uint64_t width, unsigned bitCount)
{
    return (width * bitCount + 31) / 32 * 4;
}

unsigned bitCountOf(const QImage& image)
{
    switch (image.format()) {
    case QImage::Format_Indexed8:
        return 8;
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
        return 32;
    default:
        return 0;
    }
}

// Left at its zeros, it means the bitmap cannot be copied; GetDIB tests headerSize for that.
struct Layout {
    unsigned headerSize = 0;
    unsigned imageSize = 0;
    unsigned bitCount = 0;
};

Layout layoutOf(HBITMAP bitmap)
{
    if (!bitmap || bitmap->isNull())
        return {};
    const unsigned bitCount = bitCountOf(*bitmap);
    if (bitCount == 0)
        return {};
    // A 5 by 3 bitmap of 8 bits needs 8 * 3 = 24 bytes here, and a header of 40 + 256 * 4 = 1064
    // bytes below.
    const std::uint64_t image = rowBytes(bitmap->width(), bitCount) * std::uint64_t(bitmap->height());
    if (image == 0 || image > std::numeric_limits<std::int32_t>::max())
        return {};
    const unsigned header = kHeaderSize + (bitCount == 8 ? kColourTableEntries * sizeof(RGBQUAD) : 0);
    return {header, unsigned(image), bitCount};
}

RGBQUAD quadOf(QRgb rgb)
{
    return {std::uint8_t(qBlue(rgb)), std::uint8_t(qGreen(rgb)), std::uint8_t(qRed(rgb)), 0};
}

} // namespace

void GetDIBSizes(HBITMAP bitmap, unsigned& infoHeaderSize, unsigned& imageSize)
{
    const Layout layout = layoutOf(bitmap);
    infoHeaderSize = layout.headerSize;
    imageSize = layout.imageSize;
}

bool GetDIB(HBITMAP bitmap, HPALETTE palette, void* bitmapInfo, void* bits)
{
    const Layout layout = layoutOf(bitmap);
    if (faults::fails(faults::Point::GetDIB) || layout.headerSize == 0 || !bitmapInfo || !bits)
        return false;

    BITMAPINFOHEADER header{};
    header.biSize = kHeaderSize;
    header.biWidth = bitmap->width();
    header.biHeight = bitmap->height();
    header.biPlanes = 1;
    header.biBitCount = std::uint16_t(layout.bitCount);
    header.biCompression = BI_RGB;
    header.biSizeImage = layout.imageSize;
    header.biXPelsPerMeter = bitmap->dotsPerMeterX();
    header.biYPelsPerMeter = bitmap->dotsPerMeterY();
    header.biClrUsed = layout.bitCount == 8 ? kColourTableEntries : 0;
    auto* out = static_cast<unsigned char*>(bitmapInfo);
    // Copied bytewise, so the caller's buffer needs no particular alignment.
    std::memcpy(out, &header, sizeof header);

    if (layout.bitCount == 8) {
        const QList<QRgb> own = bitmap->colorTable();
        auto* table = out + kHeaderSize;
        for (unsigned i = 0; i < kColourTableEntries; ++i) {
            QRgb rgb = qRgb(0, 0, 0);
            // A given palette replaces the bitmap's own colours entirely: with 16 entries, indexes
            // 16 to 255 become black instead of falling back to the bitmap's table.
            if (palette && i < palette->entries.size())
                rgb = palette->entries[i];
            else if (!palette && i < unsigned(own.size()))
                rgb = own[i];
            const RGBQUAD quad = quadOf(rgb);
            std::memcpy(table + i * sizeof quad, &quad, sizeof quad);
        }
    }

    const auto stride = std::size_t(rowBytes(bitmap->width(), layout.bitCount));
    // The bytes that hold pixels, without the padding: 5 of a stride of 8 for 5 pixels of 8 bits.
    const auto used = std::size_t(bitmap->width()) * layout.bitCount / 8;
    auto* rows = static_cast<unsigned char*>(bits);
    for (int y = 0; y < bitmap->height(); ++y) {
        // The top scan line goes last, as the positive biHeight announces: with 3 rows, y = 0 is
        // written to row 2 and y = 2 to row 0.
        unsigned char* row = rows + std::size_t(bitmap->height() - 1 - y) * stride;
        std::memcpy(row, bitmap->constScanLine(y), used);
        std::memset(row + used, 0, stride - used);
    }
    return true;
}

namespace {

// The pixels a valid header describes, wrapped without copying; null when the
// header is not one this call interprets.
QImage wrapDib(const BITMAPINFO& info, const void* bits)
{
    const BITMAPINFOHEADER& h = info.bmiHeader;
    if (h.biSize != kHeaderSize || h.biPlanes != 1 || h.biCompression != BI_RGB)
        return {};
    // A negative height means top-down rows. The lowest 32-bit value is refused because its
    // positive counterpart does not fit the int QImage takes.
    if (h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == std::numeric_limits<std::int32_t>::min())
        return {};
    if (h.biBitCount != 8 && h.biBitCount != 32)
        return {};
    // In an 8-bit header a count of 0 stands for all 256 colours; a 32-bit header must declare
    // none.
    if (h.biBitCount == 8 ? h.biClrUsed > kColourTableEntries : h.biClrUsed != 0)
        return {};

    const std::int64_t height = h.biHeight < 0 ? -std::int64_t(h.biHeight) : h.biHeight;
    const std::uint64_t stride = rowBytes(std::uint64_t(h.biWidth), h.biBitCount);
    // Cannot wrap before the check below: the longest row is just under 2^33 bytes and the height
    // just under 2^31, so the product still fits 64 bits.
    const std::uint64_t size = stride * std::uint64_t(height);
    if (size > std::numeric_limits<std::int32_t>::max() || height > std::numeric_limits<int>::max())
        return {};
    if (h.biSizeImage != 0 && h.biSizeImage < size)
        return {};

    // The image refers to the caller's memory, so it must be used up before bits goes away.
    QImage image(static_cast<const uchar*>(bits), h.biWidth, int(height), qsizetype(stride),
                 h.biBitCount == 8 ? QImage::Format_Indexed8 : QImage::Format_RGB32);
    if (h.biBitCount == 8) {
        // Always a full table: indexes past biClrUsed show as black rather than
        // reading past the colours that were given.
        const unsigned used = h.biClrUsed == 0 ? kColourTableEntries : h.biClrUsed;
        QList<QRgb> table(kColourTableEntries, qRgb(0, 0, 0));
        for (unsigned i = 0; i < used; ++i) {
            const RGBQUAD& q = info.bmiColors[i];
            table[i] = qRgb(q.rgbRed, q.rgbGreen, q.rgbBlue);
        }
        image.setColorTable(table);
    }
    return image;
}

} // namespace

int StretchDIBits(HDC dc, int xDest, int yDest, int destWidth, int destHeight,
                  int xSrc, int ySrc, int srcWidth, int srcHeight,
                  const void* bits, const BITMAPINFO* bitmapInfo,
                  unsigned usage, std::uint32_t rop)
{
    // Every check comes before the painter is touched, so a return of 0 leaves it unchanged.
    if (faults::fails(faults::Point::StretchDIBits) || !dc || !dc->isActive() || !bits || !bitmapInfo)
        return 0;
    if (usage != DIB_RGB_COLORS || rop != SRCCOPY)
        return 0;
    if (destWidth <= 0 || destHeight <= 0 || srcWidth <= 0 || srcHeight <= 0 || xSrc < 0 || ySrc < 0)
        return 0;

    const QImage image = wrapDib(*bitmapInfo, bits);
    if (image.isNull())
        return 0;
    // Summed in 64 bits, since two large int values could overflow and slip past the comparison.
    if (std::int64_t(xSrc) + srcWidth > image.width() || std::int64_t(ySrc) + srcHeight > image.height())
        return 0;

    const bool bottomUp = bitmapInfo->bmiHeader.biHeight > 0;
    // Paired with restore below, so the hints and the flipped axis do not leak into the caller's
    // later drawing.
    dc->save();
    // A plain copy of the source pixels: no smoothing, and no lossy re-encoding
    // by paint engines that would otherwise pick JPEG for photos.
    dc->setRenderHint(QPainter::SmoothPixmapTransform, false);
    dc->setRenderHint(QPainter::LosslessImageRendering, true);
    // Memory rows of a bottom-up bitmap run upwards on the page: flip instead of copying.
    dc->translate(xDest, bottomUp ? double(yDest) + destHeight : double(yDest));
    // With yDest 10 and destHeight 50 the origin sits at 60 and y now grows upwards: the first
    // memory row lands at the bottom edge, 60, and the last one at 10.
    if (bottomUp)
        dc->scale(1, -1);
    dc->drawImage(QRectF(0, 0, destWidth, destHeight), image, QRectF(xSrc, ySrc, srcWidth, srcHeight));
    dc->restore();
    // Counts source rows, whatever height they were scaled to.
    return srcHeight;
}
