// The committed form picture is what make_template draws and writes. The
// writer is exact everywhere: fed the committed picture's own pixels it must
// give back the committed bytes. The drawing is exact except inside caption
// text, whose glyphs FreeType versions hint differently.

#include "template/TemplateForm.h"

#include <QFont>
#include <QFontInfo>
#include <QGuiApplication>

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using templateform::Box;
using templateform::kHeight;
using templateform::kWidth;

// FreeType 2.13 moves one pixel of a 17-pixel "s" against 2.12. A few more
// allow for another hinting change of a stem or two; a whole glyph moved or
// redrawn (some forty pixels) is far past it.
constexpr int kMostTextPixelsDiffering = 8;

// A file that can't be opened gives an empty vector rather than an error: the writer's test
// asserts against that, and decode() reports it as not a GIF.
std::vector<std::uint8_t> committedBytes()
{
    std::ifstream in(SOURCE_DIR "/resources/template.gif", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Holds the bytes by reference, so the vector must outlive the reader. at never passes
// bytes.size(), which keeps the subtraction in readFromMemory from wrapping around.
struct Reader {
    const std::vector<std::uint8_t>& bytes;
    std::size_t at = 0;
};

// giflib's input callback: a count below length tells it that the data has ended. With 10 bytes
// left and 255 asked for, it copies 10 and returns 10; the next call returns 0.
int readFromMemory(GifFileType* gif, GifByteType* to, int length)
{
    auto* reader = static_cast<Reader*>(gif->UserData);
    const std::size_t n = std::min<std::size_t>(std::size_t(length), reader->bytes.size() - reader->at);
    std::memcpy(to, reader->bytes.data() + reader->at, n);
    reader->at += n;
    return int(n);
}

// Lets unique_ptr release what giflib allocated, the decoded images included, so pointers into
// SavedImages are good only while the Gif lives. unique_ptr doesn't call it for null.
struct CloseGif {
    void operator()(GifFileType* gif) const
    {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};
using Gif = std::unique_ptr<GifFileType, CloseGif>;

// The whole file decoded; rows of an interlaced image come back in order.
Gif decode(const std::vector<std::uint8_t>& bytes)
{
    // Lives only for this call, yet the GIF keeps a pointer to it: all reading has to happen
    // before the return, which is why the file is slurped here.
    Reader reader{bytes};
    int error = 0;
    Gif gif(DGifOpen(&reader, readFromMemory, &error));
    // ADD_FAILURE, because the ASSERT macros return without a value and can't be used in a
    // function that returns one.
    if (!gif)
        ADD_FAILURE() << "not a GIF: " << GifErrorString(error);
    else if (DGifSlurp(gif.get()) != GIF_OK)
        ADD_FAILURE() << "GIF does not decode: " << GifErrorString(gif->Error);
    else
        gif->UserData = nullptr; // the reader ends here
    return gif;
}

void expectSameExtensions(int count, const ExtensionBlock* a, int countB, const ExtensionBlock* b, const std::string& where)
{
    // The loop indexes both arrays by one count, so a mismatch must stop here. ASSERT leaves only
    // this helper; the calling test goes on.
    ASSERT_EQ(count, countB) << where;
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(a[i].Function, b[i].Function) << where << " block " << i;
        // Compared as vectors, so that blocks of different lengths are unequal instead of one
        // being read past its end.
        EXPECT_EQ(std::vector<GifByteType>(a[i].Bytes, a[i].Bytes + a[i].ByteCount),
                  std::vector<GifByteType>(b[i].Bytes, b[i].Bytes + b[i].ByteCount))
            << where << " block " << i;
    }
}

void expectSameColourMap(const ColorMapObject* a, const ColorMapObject* b, const std::string& where)
{
    // Both may be missing, as a local map is when the image uses the global one. Once this holds,
    // testing a alone covers both.
    ASSERT_EQ(a == nullptr, b == nullptr) << where;
    if (!a)
        return;
    ASSERT_EQ(a->ColorCount, b->ColorCount) << where;
    EXPECT_EQ(a->BitsPerPixel, b->BitsPerPixel) << where;
    EXPECT_EQ(a->SortFlag, b->SortFlag) << where;
    for (int i = 0; i < a->ColorCount; ++i) {
        const GifColorType& x = a->Colors[i];
        const GifColorType& y = b->Colors[i];
        // The casts to int make the message show numbers; the components are bytes and would print
        // as characters.
        EXPECT_TRUE(x.Red == y.Red && x.Green == y.Green && x.Blue == y.Blue)
            << where << " entry " << i << ": " << int(x.Red) << "," << int(x.Green) << "," << int(x.Blue) << " against "
            << int(y.Red) << "," << int(y.Green) << "," << int(y.Blue);
    }
}

// Every field of the file but the image's pixels.
void expectSameStructure(const GifFileType& drawn, const GifFileType& committed)
{
    // giflib takes a non-const pointer here, hence the casts. The std::string on one side makes
    // this compare text, not addresses.
    EXPECT_EQ(std::string(DGifGetGifVersion(const_cast<GifFileType*>(&drawn))),
              DGifGetGifVersion(const_cast<GifFileType*>(&committed)));
    EXPECT_EQ(drawn.SWidth, committed.SWidth);
    EXPECT_EQ(drawn.SHeight, committed.SHeight);
    EXPECT_EQ(drawn.SColorResolution, committed.SColorResolution);
    EXPECT_EQ(drawn.SBackGroundColor, committed.SBackGroundColor);
    EXPECT_EQ(drawn.AspectByte, committed.AspectByte);
    expectSameColourMap(drawn.SColorMap, committed.SColorMap, "global colour map");
    expectSameExtensions(drawn.ExtensionBlockCount, drawn.ExtensionBlocks, committed.ExtensionBlockCount,
                         committed.ExtensionBlocks, "trailing extensions");
    ASSERT_EQ(drawn.ImageCount, committed.ImageCount);
    for (int i = 0; i < drawn.ImageCount; ++i) {
        const SavedImage& a = drawn.SavedImages[i];
        const SavedImage& b = committed.SavedImages[i];
        const std::string where = "image " + std::to_string(i);
        EXPECT_EQ(a.ImageDesc.Left, b.ImageDesc.Left) << where;
        EXPECT_EQ(a.ImageDesc.Top, b.ImageDesc.Top) << where;
        EXPECT_EQ(a.ImageDesc.Width, b.ImageDesc.Width) << where;
        EXPECT_EQ(a.ImageDesc.Height, b.ImageDesc.Height) << where;
        EXPECT_EQ(a.ImageDesc.Interlace, b.ImageDesc.Interlace) << where;
        expectSameColourMap(a.ImageDesc.ColorMap, b.ImageDesc.ColorMap, where + " local colour map");
        // Transparency, delays and comments live here.
        expectSameExtensions(a.ExtensionBlockCount, a.ExtensionBlocks, b.ExtensionBlockCount, b.ExtensionBlocks,
                             where + " extensions");
    }
}

// All four edges belong to the box: x0 = 10 and x1 = 12 cover three columns.
bool inside(const Box& b, int x, int y) { return x >= b.x0 && x <= b.x1 && y >= b.y0 && y <= b.y1; }

// Takes the drawing out of the question: palette and pixel indices come from the committed file
// itself, so no font plays a part and a difference lies in how they are encoded.
TEST(TemplateGif, WritesTheCommittedBytesFromTheCommittedPixels)
{
    const std::vector<std::uint8_t> committed = committedBytes();
    ASSERT_FALSE(committed.empty());
    const Gif gif = decode(committed);
    ASSERT_TRUE(gif);
    ASSERT_EQ(gif->ImageCount, 1);
    ASSERT_NE(gif->SColorMap, nullptr);
    ASSERT_EQ(gif->SColorMap->ColorCount, 256);
    const SavedImage& image = gif->SavedImages[0];
    // With the height below, this makes the range copied out of RasterBits exactly one byte for
    // each pixel.
    ASSERT_EQ(image.ImageDesc.Width, kWidth);
    ASSERT_EQ(image.ImageDesc.Height, kHeight);

    templateform::ColourMap colours{};
    for (int i = 0; i < 256; ++i) {
        const GifColorType& c = gif->SColorMap->Colors[i];
        colours[std::size_t(i)] = {c.Red, c.Green, c.Blue};
    }
    const std::vector<std::uint8_t> pixels(image.RasterBits, image.RasterBits + std::size_t(kWidth) * kHeight);

    const std::vector<std::uint8_t> written = templateform::writeGif(colours, pixels);
    ASSERT_EQ(written.size(), committed.size());
    // Ends at the first mismatch, or at the size when there is none, so one offset is reported
    // instead of every byte after it. A difference at byte 13 leaves first at 13, short of the
    // size.
    std::size_t first = 0;
    while (first < written.size() && written[first] == committed[first])
        ++first;
    EXPECT_EQ(first, written.size()) << "first differing byte at offset " << first;
}

TEST(TemplateDrawing, MatchesTheCommittedPictureBarCaptionGlyphs)
{
    // Qt quietly substitutes another font for a missing one; QFontInfo names the font really used.
    // Without this check a missing font would show up as a puzzling pixel difference.
    ASSERT_EQ(QFontInfo(QFont(QStringLiteral("DejaVu Sans Condensed"))).family().toStdString(),
              "DejaVu Sans Condensed")
        << "the captions' font (fonts-dejavu-extra)";
    const templateform::Drawing drawing = templateform::draw();
    ASSERT_FALSE(drawing.textBoxes.empty());
    // The drawing goes through the writer and back, so both pictures are compared in the same
    // decoded form.
    const Gif drawn = decode(templateform::writeGif(drawing.colours, drawing.pixels));
    const Gif committed = decode(committedBytes());
    ASSERT_TRUE(drawn && committed);
    expectSameStructure(*drawn, *committed);
    // Repeated after expectSameStructure, whose ASSERTs end only that helper; SavedImages[0] below
    // needs an image on both sides.
    ASSERT_EQ(drawn->ImageCount, 1);
    ASSERT_EQ(committed->ImageCount, 1);

    // These are palette indices, not colours. Equal indices mean equal colours only because the
    // colour maps were compared above.
    const GifByteType* a = drawn->SavedImages[0].RasterBits;
    const GifByteType* b = committed->SavedImages[0].RasterBits;
    int inText = 0, outside = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const std::size_t at = std::size_t(y) * kWidth + x;
            if (a[at] == b[at])
                continue;
            // A pixel within several boxes still counts once.
            bool text = false;
            for (const Box& box : drawing.textBoxes)
                text = text || inside(box, x, y);
            // Only the first ten pixels outside text get a message of their own; with 500
            // differing, ten are listed and the total below says 500.
            if (text)
                ++inText;
            else if (++outside <= 10)
                ADD_FAILURE() << "pixel (" << x << "," << y << ") is " << int(a[at]) << ", committed "
                              << int(b[at]) << ", outside any text";
        }
    EXPECT_EQ(outside, 0) << "pixels differing outside text";
    // The allowance is for the whole picture, not for each caption.
    EXPECT_LE(inText, kMostTextPixelsDiffering) << "pixels differing inside text";
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Must come before the QGuiApplication, which picks its platform when constructed. A platform
    // already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Has to stay alive while the tests run, since they use QFont.
    QGuiApplication app(argc, argv); // the drawing's fonts
    return RUN_ALL_TESTS();
}
