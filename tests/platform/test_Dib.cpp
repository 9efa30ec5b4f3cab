/*
 * Checks the conversion of a QImage to a device-independent bitmap and the drawing of such a
 * bitmap through a QPainter. Small computed images go through dibOf(), which asks for the sizes,
 * allocates both buffers and has them filled. The size and layout tests compare the results with
 * fixed numbers and the source's pixels; the stretch tests draw onto a green image and compare it
 * pixel by pixel. The refusal tests start from a bitmap that draws, spoil one condition and expect
 * 0 and an untouched target.
 */
#include "Dib.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Index and colour both depend on position, so swapped rows, columns or channels show: a 3x2 image
// holds 0, 31, 62 above 17, 48, 79, and table entry 200 is (200, 55, 120).
QImage indexed(int width, int height)
{
    QImage image(width, height, QImage::Format_Indexed8);
    if (image.isNull())
        return image;
    QList<QRgb> table;
    for (int i = 0; i < 256; ++i)
        table << qRgb(i, 255 - i, (i * 7) & 0xff);
    image.setColorTable(table);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, uint((x * 31 + y * 17) & 0xff));
    return image;
}

// Red steps by 40 per column, green by 60 per row and blue by 25 along both, so neighbouring
// pixels differ; up to the 7x4 used below no channel wraps.
QImage rgb(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x * 40 & 0xff, y * 60 & 0xff, (x + y) * 25 & 0xff));
    return image;
}

// Owns both buffers: the header with its colour table behind it, and the rows. info() and h() are
// views into the header vector, so a write through h() changes what info() hands to StretchDIBits,
// and resizing the vector would leave both dangling.
struct Dib {
    std::vector<unsigned char> header;
    std::vector<unsigned char> bits;
    const BITMAPINFO* info() const { return reinterpret_cast<const BITMAPINFO*>(header.data()); }
    BITMAPINFOHEADER& h() { return *reinterpret_cast<BITMAPINFOHEADER*>(header.data()); }
};

Dib dibOf(const QImage& image)
{
    unsigned headerSize = 0, imageSize = 0;
    GetDIBSizes(&image, headerSize, imageSize);
    Dib dib{std::vector<unsigned char>(headerSize), std::vector<unsigned char>(imageSize)};
    // EXPECT rather than ASSERT: a failing ASSERT returns without a value, which a function
    // returning a Dib cannot do. The null palette leaves the image's own colours in the table.
    EXPECT_TRUE(GetDIB(&image, nullptr, dib.header.data(), dib.bits.data()));
    return dib;
}

} // namespace

struct SizeCase {
    const char* name;
    QImage image;
    unsigned header;
    unsigned bytes;
};
// GoogleTest finds this overload by argument type and names a failing case with it instead of
// dumping the struct's bytes.
void PrintTo(const SizeCase& c, std::ostream* out) { *out << c.name; }

class DibSizes : public testing::TestWithParam<SizeCase> {};

TEST_P(DibSizes, AreExact)
{
    // Neither 0 nor an expected size, so the cases that expect 0 pass only if the call writes both
    // values.
    unsigned header = 99, bytes = 99;
    GetDIBSizes(&GetParam().image, header, bytes);
    EXPECT_EQ(header, GetParam().header);
    EXPECT_EQ(bytes, GetParam().bytes);
}

// An indexed header is 40 bytes plus 256 colours of 4 bytes, 1064. Rows are rounded up to 4 bytes:
// three 8-bit pixels take 4, so 3x2 needs 8, while 5x3 at 32 bits needs 5 * 4 * 3 = 60.
INSTANTIATE_TEST_SUITE_P(
    Cases, DibSizes,
    testing::Values(SizeCase{"empty", QImage(), 0, 0},
                    SizeCase{"zero_width", QImage(0, 5, QImage::Format_RGB32), 0, 0},
                    SizeCase{"one_rgb", rgb(1, 1), 40, 4},
                    SizeCase{"one_indexed", indexed(1, 1), 1064, 4},
                    SizeCase{"odd_indexed", indexed(3, 2), 1064, 8},
                    SizeCase{"odd_rgb", rgb(5, 3), 40, 60},
                    SizeCase{"page_rgb", QImage(832, 1000, QImage::Format_RGB32), 40, 3328000},
                    SizeCase{"page_indexed", indexed(832, 1000), 1064, 832000},
                    SizeCase{"unsupported_depth", QImage(4, 4, QImage::Format_Mono), 0, 0}),
    [](const testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

TEST(GetDIB, WritesHeaderTableAndBottomUpPaddedRows)
{
    const QImage image = indexed(3, 2);
    Dib dib = dibOf(image);
    const BITMAPINFOHEADER& h = dib.h();
    EXPECT_EQ(h.biSize, 40u);
    EXPECT_EQ(h.biWidth, 3);
    // A positive height marks the rows as stored bottom-up; the stretch test negates it for the
    // other order.
    EXPECT_EQ(h.biHeight, 2);
    EXPECT_EQ(h.biPlanes, 1);
    EXPECT_EQ(h.biBitCount, 8);
    EXPECT_EQ(h.biCompression, BI_RGB);
    EXPECT_EQ(h.biSizeImage, 8u);
    EXPECT_EQ(h.biClrUsed, 256u);
    const RGBQUAD c = dib.info()->bmiColors[200];
    // Entry 200 has three different channels, 200, 55 and 1400 & 0xff = 120, so exchanging red and
    // blue would fail here.
    EXPECT_EQ((std::array{c.rgbRed, c.rgbGreen, c.rgbBlue}), (std::array<std::uint8_t, 3>{200, 55, 200 * 7 & 0xff}));
    // Bottom row first, each row padded from 3 to 4 bytes with zero.
    EXPECT_EQ(dib.bits[0], image.pixelIndex(0, 1));
    EXPECT_EQ(dib.bits[2], image.pixelIndex(2, 1));
    EXPECT_EQ(dib.bits[3], 0);
    EXPECT_EQ(dib.bits[4], image.pixelIndex(0, 0));
    EXPECT_EQ(dib.bits[7], 0);
}

TEST(GetDIB, GivenPaletteReplacesTheBitmapsColours)
{
    const QImage image = indexed(2, 2);
    // One entry for a table of 256. The image's own entry 1 has red 1, so the 0 expected below
    // shows that the rest is not filled from the image.
    const LogPalette palette{{qRgb(1, 2, 3)}};
    std::vector<unsigned char> header(1064), bits(8);
    ASSERT_TRUE(GetDIB(&image, &palette, header.data(), bits.data()));
    const auto* info = reinterpret_cast<const BITMAPINFO*>(header.data());
    EXPECT_EQ(info->bmiColors[0].rgbRed, 1);
    EXPECT_EQ(info->bmiColors[0].rgbBlue, 3);
    EXPECT_EQ(info->bmiColors[1].rgbRed, 0) << "entries past the palette are black";
}

TEST(GetDIB, EmptyBitmapFails)
{
    const QImage empty;
    unsigned char header[40], bits[4];
    EXPECT_FALSE(GetDIB(&empty, nullptr, header, bits));
}

// Drawing onto an image device: the destination shows a plain, unsmoothed copy.
struct StretchCase {
    const char* name;
    QImage source;
    // Whether the test reverses the rows and negates the height before drawing.
    bool topDown;
};
void PrintTo(const StretchCase& c, std::ostream* out) { *out << c.name; }

class Stretch : public testing::TestWithParam<StretchCase> {};

TEST_P(Stretch, CopiesEverySourcePixelToItsBlock)
{
    const QImage& source = GetParam().source;
    Dib dib = dibOf(source);
    if (GetParam().topDown) {
        // Same pixels stored top row first.
        const std::size_t stride = dib.bits.size() / std::size_t(source.height());
        std::vector<unsigned char> flipped(dib.bits.size());
        for (int y = 0; y < source.height(); ++y)
            std::memcpy(&flipped[std::size_t(y) * stride], &dib.bits[std::size_t(source.height() - 1 - y) * stride],
                        stride);
        dib.bits = flipped;
        // The sign must change together with the rows; either one alone would draw the picture
        // upside down.
        dib.h().biHeight = -source.height();
    }
    // Unequal factors expose exchanged axes. The target is 4 pixels larger each way and drawing
    // starts at 2,2, which leaves a green border 2 pixels wide to catch drawing outside the
    // rectangle.
    const int sx = 3, sy = 2;
    QImage target(source.width() * sx + 4, source.height() * sy + 4, QImage::Format_RGB32);
    target.fill(Qt::green);
    {
        // The inner scope ends the painter before the target is read.
        QPainter painter(&target);
        EXPECT_EQ(StretchDIBits(&painter, 2, 2, source.width() * sx, source.height() * sy, 0, 0, source.width(),
                                source.height(), dib.bits.data(), dib.info(), DIB_RGB_COLORS, SRCCOPY),
                  source.height());
    }
    const QImage expected = source.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < target.height(); ++y)
        for (int x = 0; x < target.width(); ++x) {
            const bool inside = x >= 2 && y >= 2 && x < 2 + source.width() * sx && y < 2 + source.height() * sy;
            // Integer division maps each 3x2 block to one source pixel: x of 2 to 4 gives column
            // 0, 5 to 7 column 1. Smoothing would blend colours at the block edges and fail.
            const QRgb want = inside ? expected.pixel((x - 2) / sx, (y - 2) / sy) : qRgb(0, 255, 0);
            ASSERT_EQ(target.pixel(x, y) & 0xffffff, want & 0xffffff) << "at " << x << "," << y;
        }
}

INSTANTIATE_TEST_SUITE_P(Cases, Stretch,
                         testing::Values(StretchCase{"one_rgb", rgb(1, 1), false},
                                         StretchCase{"odd_indexed", indexed(3, 2), false},
                                         StretchCase{"odd_rgb", rgb(5, 3), false},
                                         StretchCase{"odd_indexed_top_down", indexed(5, 3), true},
                                         StretchCase{"odd_rgb_top_down", rgb(7, 4), true}),
                         [](const testing::TestParamInfo<StretchCase>& info) { return std::string(info.param.name); });

struct Refusal {
    const char* name;
    // Takes everything by reference, so a case can spoil the header or a call argument and leave
    // the others valid.
    std::function<void(Dib&, int& srcWidth, int& destWidth, unsigned& usage, std::uint32_t& rop)> damage;
};
void PrintTo(const Refusal& c, std::ostream* out) { *out << c.name; }

class StretchRefuses : public testing::TestWithParam<Refusal> {};

TEST_P(StretchRefuses, ReturnsZeroAndDrawsNothing)
{
    // Undamaged, this is the 3x2 image stretched to 9x6 that the odd_indexed case above draws, so
    // a refusal comes from the damage.
    Dib dib = dibOf(indexed(3, 2));
    int srcWidth = 3, destWidth = 9;
    unsigned usage = DIB_RGB_COLORS;
    std::uint32_t rop = SRCCOPY;
    GetParam().damage(dib, srcWidth, destWidth, usage, rop);
    QImage target(12, 8, QImage::Format_RGB32);
    target.fill(Qt::green);
    {
        QPainter painter(&target);
        EXPECT_EQ(StretchDIBits(&painter, 0, 0, destWidth, 6, 0, 0, srcWidth, 2, dib.bits.data(), dib.info(), usage, rop), 0);
    }
    for (int y = 0; y < target.height(); ++y)
        for (int x = 0; x < target.width(); ++x)
            ASSERT_EQ(target.pixel(x, y), qRgb(0, 255, 0));
}

// Several values sit just past a limit: 7 image bytes where 8 are needed, a source width of 4 on a
// bitmap 3 wide. In absurd_size, 2^30 by 2^30 pixels make 2^60 bytes, a product that would wrap to
// 0 in 32 bits and look small.
INSTANTIATE_TEST_SUITE_P(
    Cases, StretchRefuses,
    testing::Values(
        Refusal{"small_header", [](Dib& d, int&, int&, unsigned&, std::uint32_t&) { d.h().biSize = 12; }},
        Refusal{"bits_24", [](Dib& d, int&, int&, unsigned&, std::uint32_t&) { d.h().biBitCount = 24; }},
        Refusal{"bits_1", [](Dib& d, int&, int&, unsigned&, std::uint32_t&) { d.h().biBitCount = 1; }},
        Refusal{"compressed", [](Dib& d, int&, int&, unsigned&, std::uint32_t&) { d.h().biCompression = 1; }},
        Refusal{"two_planes", [](Dib& d, int&, int&, unsigned&, std::uint32_t&) { d.h().biPlanes = 2; }},
        Refusal{"zero_width", [](Dib& d, int&, int&, unsigned&, std::uint32_t&) { d.h().biWidth = 0; }},
        Refusal{"negative_width", [](Dib& d, int&, int&, unsigned&, std::uint32_t&) { d.h().biWidth = -3; }},
        Refusal{"zero_height", [](Dib& d, int&, int&, unsigned&, std::uint32_t&) { d.h().biHeight = 0; }},
        Refusal{"too_many_colours", [](Dib& d, int&, int&, unsigned&, std::uint32_t&) { d.h().biClrUsed = 300; }},
        Refusal{"image_size_too_small", [](Dib& d, int&, int&, unsigned&, std::uint32_t&) { d.h().biSizeImage = 7; }},
        Refusal{"absurd_size", [](Dib& d, int&, int&, unsigned&, std::uint32_t&) { d.h().biWidth = 1 << 30; d.h().biHeight = 1 << 30; }},
        Refusal{"source_wider_than_bitmap", [](Dib&, int& s, int&, unsigned&, std::uint32_t&) { s = 4; }},
        Refusal{"zero_destination", [](Dib&, int&, int& w, unsigned&, std::uint32_t&) { w = 0; }},
        Refusal{"palette_usage", [](Dib&, int&, int&, unsigned& u, std::uint32_t&) { u = 1; }},
        Refusal{"other_raster_op", [](Dib&, int&, int&, unsigned&, std::uint32_t& r) { r = 0x00EE0086; }}),
    [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

TEST(StretchRefusesDevice, WithoutActivePainter)
{
    Dib dib = dibOf(rgb(2, 2));
    // Constructed without a device, so it is not active; the bitmap and the rectangles are valid,
    // which leaves the painter as the reason to refuse.
    QPainter idle;
    EXPECT_EQ(StretchDIBits(&idle, 0, 0, 4, 4, 0, 0, 2, 2, dib.bits.data(), dib.info(), DIB_RGB_COLORS, SRCCOPY), 0);
    EXPECT_EQ(StretchDIBits(nullptr, 0, 0, 4, 4, 0, 0, 2, 2, dib.bits.data(), dib.info(), DIB_RGB_COLORS, SRCCOPY), 0);
}
