/*
 * Decodes the first image of a GIF held in memory, through giflib, into an 8-bit picture as large
 * as the logical screen, and makes a 32-bit copy of it for drawing. Loading opens the header,
 * walks the records up to the first image, then reads its rows. Asking for the size stops after
 * the header, so both refuse the same screens. Failures leave as Exception, and the handle's owner
 * closes giflib's file on the way out.
 */
#include "TGIFImage.h"

#include "Exception.h"
#include "GraphicsMessages.h"

#include <QImage>
#include <QPainter>

#include <gif_lib.h>

#include <algorithm>
#include <cstring>

namespace {

// Larger screens are refused rather than allocated: no real picture needs more.
constexpr int kMaxSide = 16384;
// Bounds the area as well as the sides: 8192x8192 just passes, while 16384x16384 is within
// kMaxSide but four times too large.
constexpr std::int64_t kMaxPixels = 64 * 1024 * 1024;

struct MemoryReader {
    std::span<const std::byte> data;
    std::size_t position = 0;
};

// giflib's read callback. Near the end it gives fewer bytes than asked (10 left, 255 asked: 10),
// which giflib takes as a failed read, so a truncated file ends in an Exception.
int readFromMemory(GifFileType* gif, GifByteType* buffer, int length)
{
    auto* reader = static_cast<MemoryReader*>(gif->UserData);
    const std::size_t left = reader->data.size() - reader->position;
    // A negative length becomes 0 before the cast, which would otherwise turn it into a huge
    // count.
    const std::size_t count = std::min(left, std::size_t(std::max(length, 0)));
    if (count == 0)
        return 0;
    std::memcpy(buffer, reader->data.data() + reader->position, count);
    reader->position += count;
    return int(count);
}

struct GifCloser {
    void operator()(GifFileType* gif) const
    {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};
using GifFile = std::unique_ptr<GifFileType, GifCloser>;

[[noreturn]] void fail(const std::string& what)
{
    throw Exception(messages::gifUnreadable(what));
}

[[noreturn]] void failWithGifError(int error)
{
    // Null for a code giflib does not know, and a std::string cannot be made from null.
    const char* text = GifErrorString(error);
    fail(text ? text : "unknown giflib error " + std::to_string(error));
}

QList<QRgb> colourTable(const ColorMapObject* map)
{
    // Always 256 entries, so that any pixel byte is a valid index: with a map of 4 colours, 4 to
    // 255 are black.
    QList<QRgb> table(256, qRgb(0, 0, 0));
    const int count = std::clamp(map->ColorCount, 0, 256);
    for (int i = 0; i < count; ++i)
        table[i] = qRgb(map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue);
    return table;
}

void skipExtension(GifFileType* gif)
{
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) == GIF_ERROR)
        failWithGifError(gif->Error);
    // The block turns null at the extension's end; the next record can only be read from there.
    while (block) {
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR)
            failWithGifError(gif->Error);
    }
}

void readRows(GifFileType* gif, QImage& screen, const GifImageDesc& desc)
{
    auto readRow = [&](int row) {
        // Writes straight into the screen's row, relying on decode having checked that the image
        // lies inside the screen.
        uchar* line = screen.scanLine(desc.Top + row) + desc.Left;
        if (DGifGetLine(gif, line, desc.Width) == GIF_ERROR)
            failWithGifError(gif->Error);
    };
    // Interlaced rows arrive in four passes: for a height of 10, rows 0 8, then 4, then 2 6, then
    // 1 3 5 7 9.
    if (desc.Interlace) {
        constexpr int offsets[] = {0, 4, 2, 1};
        constexpr int steps[] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass)
            for (int row = offsets[pass]; row < desc.Height; row += steps[pass])
                readRow(row);
    } else {
        for (int row = 0; row < desc.Height; ++row)
            readRow(row);
    }
}

// Reads the header and the global colour table; the screen is one the decoder takes.
GifFile openGif(MemoryReader& reader)
{
    int error = 0;
    // giflib keeps the reader's address, so the reader must outlive the returned handle.
    GifFile gif(DGifOpen(&reader, readFromMemory, &error));
    if (!gif)
        failWithGifError(error);
    const int width = gif->SWidth;
    const int height = gif->SHeight;
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide
        || std::int64_t(width) * height > kMaxPixels)
        fail("bad logical screen " + std::to_string(width) + "x" + std::to_string(height));
    return gif;
}

QImage decode(std::span<const std::byte> data)
{
    MemoryReader reader{data};
    GifFile gif = openGif(reader);
    const int width = gif->SWidth;
    const int height = gif->SHeight;

    for (;;) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR)
            failWithGifError(gif->Error);
        switch (record) {
        case EXTENSION_RECORD_TYPE:
            skipExtension(gif.get());
            break;
        case IMAGE_DESC_RECORD_TYPE: {
            if (DGifGetImageDesc(gif.get()) == GIF_ERROR)
                failWithGifError(gif->Error);
            const GifImageDesc& desc = gif->Image;
            if (desc.Left < 0 || desc.Top < 0 || desc.Width <= 0 || desc.Height <= 0
                || desc.Left + desc.Width > width || desc.Top + desc.Height > height)
                fail("image lies outside the logical screen");
            // The image's own colour table goes before the global one.
            const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
            if (!map)
                fail("no colour table");
            QImage screen(width, height, QImage::Format_Indexed8);
            if (screen.isNull())
                fail("out of memory");
            screen.setColorTable(colourTable(map));
            // Pixels the image does not cover keep this index, coloured by the table chosen above.
            screen.fill(uint(std::clamp(gif->SBackGroundColor, 0, 255)));
            readRows(gif.get(), screen, desc);
            // Only the first image is shown; the rest of the file is not needed.
            return screen;
        }
        case TERMINATE_RECORD_TYPE:
            fail("no image in file");
        default:
            fail("unknown record");
        }
    }
}

// Qt draws an 8-bit picture through a 32-bit copy it makes at each paint, and
// shares the making of a large one out to a thread pool that waits for
// threads it may not get (LoopWatch.h). The copy is made here once instead,
// by the colour table, and drawing it is a plain copy of its rows.
QImage shownCopy(const QImage& screen)
{
    QImage shown(screen.size(), QImage::Format_RGB32);
    if (shown.isNull())
        fail("out of memory");
    // Indexed below by raw pixel bytes, which relies on colourTable's 256 entries.
    const QList<QRgb> table = screen.colorTable();
    for (int y = 0; y < screen.height(); ++y) {
        const uchar* in = screen.constScanLine(y);
        auto* out = reinterpret_cast<QRgb*>(shown.scanLine(y));
        for (int x = 0; x < screen.width(); ++x)
            out[x] = table[in[x]];
    }
    return shown;
}

} // namespace

// Both images start null, so the size is 0 by 0 until a load succeeds.
TGIFImage::TGIFImage() : image_(std::make_unique<QImage>()), shown_(std::make_unique<QImage>()) {}

TGIFImage::~TGIFImage() = default;

void TGIFImage::LoadFromMemory(std::span<const std::byte> data)
{
    // Decoding and copying both finish before either member changes; a failure in them leaves the
    // old pair intact.
    QImage screen = decode(data);
    *shown_ = shownCopy(screen);
    *image_ = std::move(screen);
}

QSize TGIFImage::ScreenSize(std::span<const std::byte> data)
{
    MemoryReader reader{data};
    const GifFile gif = openGif(reader);
    return {gif->SWidth, gif->SHeight};
}

int TGIFImage::Width() const { return image_->width(); }

int TGIFImage::Height() const { return image_->height(); }

void TGIFImage::Draw(QPainter& painter, int x, int y) const { painter.drawImage(x, y, *shown_); }

QImage TGIFImage::Image() const { return *image_; }
