// Input of one case. First byte odd: a round trip, then width and height
// (mod 17), an indexed flag, for indexed bitmaps 256 RGB triples, then the pixels.
// First byte even: StretchDIBits, then eight bytes of rectangle (each value
// minus 64: xDest, yDest, destWidth, destHeight, xSrc, ySrc, srcWidth,
// srcHeight), a usage byte (1 = palette indexes), 1064 bytes of header and
// colour table, then the rows. As StretchDIBits requires, the row buffer always
// holds as many bytes as the header describes (missing input bytes are zero).
#include "DibFuzz.h"

#include "Dib.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr std::uint64_t kMaxRows = 4 * 1024 * 1024; // bytes of rows the case may ask for

struct Reader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    int byte() { return at < size ? data[at++] : 0; }
    int small() { return byte() - 64; } // -64 .. 191
};

void stretchCase(Reader& in)
{
    const int xDest = in.small(), yDest = in.small(), destWidth = in.small(), destHeight = in.small();
    const int xSrc = in.small(), ySrc = in.small(), srcWidth = in.small(), srcHeight = in.small();
    const unsigned usage = in.byte() == 1 ? 1 : DIB_RGB_COLORS;

    std::vector<std::uint8_t> header(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD), 0);
    const std::size_t headerBytes = std::min(header.size(), in.size - std::min(in.size, in.at));
    std::memcpy(header.data(), in.data + in.at, headerBytes);
    in.at += headerBytes;
    BITMAPINFOHEADER h;
    std::memcpy(&h, header.data(), sizeof h);

    const std::uint64_t width = std::uint64_t(std::max<std::int64_t>(h.biWidth, 0));
    const std::uint64_t height = h.biHeight < 0 ? std::uint64_t(-std::int64_t(h.biHeight)) : std::uint64_t(h.biHeight);
    const std::uint64_t stride = (width * h.biBitCount + 31) / 32 * 4;
    if (stride * height > kMaxRows || width > kMaxRows || height > kMaxRows)
        return;
    std::vector<std::uint8_t> rows(std::size_t(stride * height) + 1, 0);
    std::memcpy(rows.data(), in.data + in.at, std::min(rows.size(), in.size - std::min(in.size, in.at)));

    QImage target(64, 64, QImage::Format_RGB32);
    target.fill(Qt::white);
    QPainter painter(&target);
    StretchDIBits(&painter, xDest, yDest, destWidth, destHeight, xSrc, ySrc, srcWidth, srcHeight, rows.data(),
                  reinterpret_cast<const BITMAPINFO*>(header.data()), usage, SRCCOPY);
}

// A small bitmap from the input, copied with GetDIB and drawn back 1:1: the
// drawing must show exactly the bitmap's pixels.
void roundTripCase(Reader& in)
{
    const int width = in.byte() % 17, height = in.byte() % 17;
    const bool indexed = in.byte() & 1;
    QImage image(width, height, indexed ? QImage::Format_Indexed8 : QImage::Format_RGB32);
    if (indexed) {
        QList<QRgb> table;
        for (int i = 0; i < 256; ++i)
            table << qRgb(in.byte(), in.byte(), in.byte());
        image.setColorTable(table);
    }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, indexed ? uint(in.byte()) : qRgb(in.byte(), in.byte(), in.byte()));

    unsigned headerSize = 0, imageSize = 0;
    GetDIBSizes(&image, headerSize, imageSize);
    if (headerSize == 0 || imageSize == 0) {
        if (width != 0 && height != 0)
            __builtin_trap();
        return;
    }
    std::vector<std::uint8_t> header(headerSize), bits(imageSize);
    if (!GetDIB(&image, nullptr, header.data(), bits.data()))
        __builtin_trap();
    QImage drawn(width, height, QImage::Format_RGB32);
    drawn.fill(Qt::black);
    {
        QPainter painter(&drawn);
        if (StretchDIBits(&painter, 0, 0, width, height, 0, 0, width, height, bits.data(),
                          reinterpret_cast<const BITMAPINFO*>(header.data()), DIB_RGB_COLORS, SRCCOPY)
            != height)
            __builtin_trap();
    }
    if (drawn != image.convertToFormat(QImage::Format_RGB32))
        __builtin_trap();
}

} // namespace

void runDibCase(const std::uint8_t* data, std::size_t size)
{
    Reader in{data, size};
    if (in.byte() & 1)
        roundTripCase(in);
    else
        stretchCase(in);
}
