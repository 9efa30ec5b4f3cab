#include "Exception.h"
#include "TBitmap.h"
#include "TGIFImage.h"
#include "TImage.h"
#include "TLabel.h"
#include "support/Pixels.h"

#include "AddressSpace.h"

#include <QImage>
#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes templateBytes()
{
    const QByteArray data = readFile(QStringLiteral(":/resources/template.gif"));
    return Bytes(data.begin(), data.end());
}

void load(TGIFImage& gif, const Bytes& bytes)
{
    gif.LoadFromMemory(std::as_bytes(std::span(bytes.data(), bytes.size())));
}

// A 2 by 2 picture with four colours; rows 0 1 / 2 3.
const Bytes kTinyGif = {
    0x47, 0x49, 0x46, 0x38, 0x39, 0x61, // "GIF89a"
    0x02, 0x00, 0x02, 0x00,             // logical screen 2 x 2
    0x91,                               // global table, colour resolution 2 bits, not sorted, 4 entries
    0x00,                               // background index 0
    0x00,                               // aspect byte
    0x00, 0x00, 0x00,                   // 0 black
    0xff, 0xff, 0xff,                   // 1 white
    0xff, 0x00, 0x00,                   // 2 red
    0x00, 0x00, 0xff,                   // 3 blue
    0x2c,                               // image descriptor
    0x00, 0x00, 0x00, 0x00,             // at (0, 0)
    0x02, 0x00, 0x02, 0x00,             // 2 x 2
    0x00,                               // no local table, not interlaced
    0x02,                               // LZW minimum code size 2
    0x03, 0x44, 0x34, 0x05,             // one sub-block: clear, 0, 1, 2, 3, end
    0x00,                               // block terminator
    0x3b,                               // trailer
};

} // namespace

// The program's decoder against Qt's own GIF reader, on the committed file.
TEST(TemplateGif, DecodesPixelForPixelAsQtsReader)
{
    const QImage qt = templateAsQtReadsIt();
    ASSERT_EQ(qt.size(), QSize(832, 1000));
    TGIFImage gif;
    load(gif, templateBytes());
    EXPECT_EQ(gif.Width(), 832);
    EXPECT_EQ(gif.Height(), 1000);
    const QImage ours = gif.Image().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(ours.size(), qt.size());
    // firstDifference gives an empty string when the pixels agree. Both images are RGB32 by now,
    // so indexes and palette order play no part.
    EXPECT_EQ(firstDifference(ours, qt, qt.rect()), QString());
}

TEST(TemplateGif, ConvertsToPalettedBitmapShowingTheSamePixels)
{
    TGIFImage gif;
    load(gif, templateBytes());
    TBitmap bitmap;
    bitmap.Assign(gif);
    // The size checks must stop the test here, because the loops below index pixels by these fixed
    // bounds.
    ASSERT_EQ(bitmap.Width(), 832);
    ASSERT_EQ(bitmap.Height(), 1000);
    EXPECT_EQ(bitmap.BitsPerPixel(), 8);
    ASSERT_NE(bitmap.Palette(), nullptr);
    const auto& palette = bitmap.Palette()->entries;
    ASSERT_EQ(palette.size(), 256u);
    const QImage image = bitmap.Image();
    ASSERT_EQ(image.format(), QImage::Format_Indexed8);
    const QImage qt = templateAsQtReadsIt();
    ASSERT_EQ(qt.size(), image.size());
    // Compares through the bitmap's own palette, so the indexes may differ from Qt's as long as
    // the colours agree. The OR sets the alpha byte to opaque, as in the value pixel() returns.
    for (int y = 0; y < 1000; ++y)
        for (int x = 0; x < 832; ++x)
            ASSERT_EQ(palette[image.pixelIndex(x, y)] | 0xff000000, qt.pixel(x, y)) << "at " << x << "," << y;
}

TEST(TemplateGif, DrawsThePixelsItHolds)
{
    TGIFImage gif;
    load(gif, templateBytes());
    for (const QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied}) {
        QImage drawn(832, 1000, format);
        drawn.fill(Qt::green);
        {
            QPainter painter(&drawn);
            gif.Draw(painter, 0, 0);
        }
        const QImage qt = templateAsQtReadsIt().convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(firstDifference(drawn.convertToFormat(QImage::Format_RGB32), qt, qt.rect()), QString());
    }
}

// A picture painted on a form, labels over part of it, takes no thread: where none can
// be had it still ends (Qt's own way waits for good for a thread it could not
// start). The alarm ends a painting that waits.
TEST(TemplateGif, PaintsUnderLabelsWithoutAThreadToSpare)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            QWidget surface;
            surface.resize(832, 1000);
            TImage image(&surface);
            image.setAutoSize(true);
            image.setPictureResource(QStringLiteral(":/resources/template.gif"));
            image.Picture().Graphic();
            // Labels over the lower half, as the report's fields are; the upper
            // half is one rectangle.
            for (int row = 0; row < 10; ++row)
                for (int column = 0; column < 6; ++column)
                    (new TLabel(&surface))->setGeometry(20 + column * 130, 520 + row * 48, 90, 20);
            // As the window systems' backing stores are: opaque, and with alpha.
            QImage opaque(surface.size(), QImage::Format_RGB32);
            QImage withAlpha(surface.size(), QImage::Format_ARGB32_Premultiplied);
            pthread_attr_t attributes;
            pthread_attr_init(&attributes);
            std::size_t stack = 0;
            pthread_attr_getstacksize(&attributes, &stack);
            struct rlimit room {};
            room.rlim_cur = room.rlim_max = addressSpace() + stack / 2;
            setrlimit(RLIMIT_AS, &room);
            alarm(30);
            surface.render(&opaque);
            surface.render(&withAlpha);
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "");
}

// The three data bytes 44 34 05 are read from the lowest bit up. Clear (4), 0, 1 and 2 take 3 bits
// each; by then the table holds 8 entries, so 3 and end (5) take 4 bits: 12 + 8 = 20 bits. A
// decoder that widens its codes too late or too early gets the last pixel wrong.
TEST(TinyGif, DecodesIndexesAndColours)
{
    TGIFImage gif;
    load(gif, kTinyGif);
    const QImage image = gif.Image();
    ASSERT_EQ(image.size(), QSize(2, 2));
    EXPECT_EQ(image.pixelIndex(0, 0), 0);
    EXPECT_EQ(image.pixelIndex(1, 0), 1);
    EXPECT_EQ(image.pixelIndex(0, 1), 2);
    EXPECT_EQ(image.pixelIndex(1, 1), 3);
    EXPECT_EQ(image.pixel(0, 1), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(1, 1), qRgb(0, 0, 255));
    // The bytes above are a GIF by Qt's reader too, with the same pixels.
    const QImage qt = QImage::fromData(QByteArray(reinterpret_cast<const char*>(kTinyGif.data()), qsizetype(kTinyGif.size())),
                                       "gif").convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(qt.size(), QSize(2, 2));
    EXPECT_EQ(firstDifference(image.convertToFormat(QImage::Format_RGB32), qt, qt.rect()), QString());
}

TEST(ScreenSize, IsTheLogicalScreenFromTheHeader)
{
    const Bytes bytes = templateBytes();
    EXPECT_EQ(TGIFImage::ScreenSize(std::as_bytes(std::span(bytes.data(), bytes.size()))), QSize(832, 1000));
    // The header and the colour table are enough.
    const Bytes header(kTinyGif.begin(), kTinyGif.begin() + 25);
    // 25 bytes are the 13 of header and screen descriptor plus 4 colours of 3 bytes; the image
    // descriptor at offset 25 is left out.
    EXPECT_EQ(TGIFImage::ScreenSize(std::as_bytes(std::span(header.data(), header.size()))), QSize(2, 2));
}

TEST(ScreenSize, RaisesOnAHeaderTheDecoderRefuses)
{
    // Nothing at all, a header that stops after the flags byte, and one that starts with "PNG".
    for (const Bytes& bytes : {Bytes{}, Bytes(kTinyGif.begin(), kTinyGif.begin() + 11),
                               Bytes{0x50, 0x4e, 0x47, 0x38, 0x39, 0x61, 0x02, 0x00, 0x02, 0x00, 0x91, 0x00, 0x00}}) {
        EXPECT_THROW(TGIFImage::ScreenSize(std::as_bytes(std::span(bytes.data(), bytes.size()))), Exception);
    }
    Bytes zero = kTinyGif;
    zero[6] = zero[7] = zero[8] = zero[9] = 0;
    EXPECT_THROW(TGIFImage::ScreenSize(std::as_bytes(std::span(zero.data(), zero.size()))), Exception);
}

struct Damage {
    const char* name;
    Bytes bytes;
};
void PrintTo(const Damage& d, std::ostream* out) { *out << d.name; }

class DamagedGif : public testing::TestWithParam<Damage> {};

// A damaged file raises an error and leaves the picture loaded before it as it was.
TEST_P(DamagedGif, RaisesExceptionAndKeepsThePictureItHad)
{
    TGIFImage gif;
    load(gif, kTinyGif);
    const QImage before = gif.Image();
    // Makes sure there is a real picture to keep; otherwise the comparison at the end could hold
    // between two empty images.
    ASSERT_EQ(before.size(), QSize(2, 2));
    try {
        load(gif, GetParam().bytes);
        FAIL() << "loaded a damaged GIF";
    } catch (const Exception& error) {
        // The message has to mention GIF, so an Exception raised for some other reason does not
        // pass.
        EXPECT_NE(std::string(error.what()).find("GIF"), std::string::npos) << error.what();
    }
    EXPECT_EQ(gif.Width(), 2);
    EXPECT_EQ(gif.Height(), 2);
    EXPECT_EQ(gif.Image(), before);
}

namespace {

// A size beyond the end yields the whole input instead of running past it.
Bytes cut(const Bytes& b, std::size_t size) { return Bytes(b.begin(), b.begin() + std::min(size, b.size())); }

// Works on its own copy, so kTinyGif stays intact. Nothing checks the range: at plus the number of
// new bytes must not exceed the size of b.
Bytes patched(Bytes b, std::size_t at, std::initializer_list<std::uint8_t> with)
{
    for (std::uint8_t v : with)
        b[at++] = v;
    return b;
}

// Offsets in kTinyGif: 6 screen size, 10 flags, 13 colour table, 25 image descriptor, 26 left, 30
// width, 35 code size, 36 sub-block length. So image_outside_screen puts a 2-wide image at x = 1
// on a 2-wide screen, no_colour_table clears the top bit of 0x91, and lzw_cut ends right after a
// length that promises 3 bytes.
std::vector<Damage> damages()
{
    const Bytes t = templateBytes();
    // Where the template's image descriptor starts: 13 bytes of header, then 256 colours of 3
    // bytes. The descriptor takes 10 bytes and the code size one, so image + 11 is the first
    // sub-block's length; zero there ends the data at once.
    const std::size_t image = 13 + 768;
    return {
        {"empty", {}},
        {"signature_only", cut(kTinyGif, 6)},
        {"not_a_gif", patched(kTinyGif, 0, {'P', 'N', 'G'})},
        {"header_cut", cut(kTinyGif, 11)},
        {"colour_table_cut", cut(kTinyGif, 18)},
        {"no_image", patched(cut(kTinyGif, 26), 25, {0x3b})},
        {"zero_screen", patched(kTinyGif, 6, {0, 0, 0, 0})},
        {"huge_screen", patched(kTinyGif, 6, {0xff, 0xff, 0xff, 0xff})},
        {"image_outside_screen", patched(kTinyGif, 26, {0x01, 0x00})},
        {"image_too_wide", patched(kTinyGif, 30, {0x09, 0x00})},
        {"no_colour_table", patched(kTinyGif, 10, {0x11})},
        {"unknown_record", patched(kTinyGif, 25, {0x99})},
        {"lzw_cut", cut(kTinyGif, 37)},
        {"template_half", cut(t, t.size() / 2)},
        {"template_descriptor_cut", cut(t, image + 5)},
        {"template_no_data_blocks", patched(cut(t, image + 12), image + 11, {0x00})},
    };
}

} // namespace

// The names become part of the test names, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, DamagedGif, testing::ValuesIn(damages()),
                         [](const testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });
