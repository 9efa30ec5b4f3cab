#include "Dib.h"
#include "PdfImage.h"
#include "PdfPage.h"
#include "TBitmap.h"
#include "TGraphic.h"
#include "Unit1.h"
#include "support/Pixels.h"
#include "support/PrintQueue.h"

#include <QFile>
#include <QImage>
#include <QPageLayout>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

QImage capture() { return Form1->GetFormImage()->Image(); }

// The pixels the direct print hands to the page: the bitmap's device-
// independent copy, bottom-up, stretched over the printable area as
// StretchBitmapToPage does, in a buffer of the caller's that goes away after.
void stretchOver(PdfPage& page, const QImage& image)
{
    unsigned headerSize = 0, imageSize = 0;
    GetDIBSizes(&image, headerSize, imageSize);
    std::vector<unsigned char> header(headerSize), bits(imageSize);
    ASSERT_TRUE(GetDIB(&image, nullptr, header.data(), bits.data()));
    QPainter painter(&page);
    EXPECT_NE(StretchDIBits(&painter, 0, 0, page.width(), page.height(), 0, 0, image.width(), image.height(),
                            bits.data(), reinterpret_cast<const BITMAPINFO*>(header.data()), DIB_RGB_COLORS,
                            SRCCOPY),
              0);
}

// The document of the page, as a file the poppler tools read.
class Written {
public:
    explicit Written(const PdfPage& page) : path_(dir_.filePath(QStringLiteral("page.pdf")).toStdString())
    {
        QFile file(QString::fromStdString(path_));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(page.document(QStringLiteral("보고서 (1)"), QStringLiteral("Report Print")));
    }
    const std::string& path() const { return path_; }
    // The one image on the page, top row first.
    QImage image() const
    {
        EXPECT_EQ(queue::images(path_).size(), 1u);
        return upsideDown(queue::firstImage(path_));
    }

private:
    QTemporaryDir dir_;
    std::string path_;
};

struct PaperCase {
    const char* name;
    QPageLayout layout;
    int dpi;
};

void PrintTo(const PaperCase& c, std::ostream* out) { *out << c.name; }

QPageLayout layout(QSizeF mm, QPageLayout::Orientation orientation, QMarginsF margins)
{
    return QPageLayout(QPageSize(mm, QPageSize::Millimeter, QString(), QPageSize::ExactMatch), orientation,
                       margins, QPageLayout::Millimeter);
}

class PdfPagePaper : public testing::TestWithParam<PaperCase> {};

} // namespace

// The page drawn once, then on other paper: the same pixels at the image's own
// size, lossless and not smoothed, over exactly the printable area.
TEST_P(PdfPagePaper, PlacesTheImageLosslessOverThePrintableArea)
{
    const PaperCase& c = GetParam();
    const QImage page = capture();
    {
        PdfPage first(layout({215.9, 279.4}, QPageLayout::Portrait, {6.35, 12.7, 6.35, 12.7}), 600);
        stretchOver(first, page);
    }
    PdfPage on(c.layout, c.dpi);
    EXPECT_EQ(QSize(on.width(), on.height()), c.layout.paintRectPixels(c.dpi).size());
    stretchOver(on, page);
    const Written pdf(on);

    EXPECT_EQ(queue::pages(pdf.path()), 1);
    EXPECT_EQ(queue::title(pdf.path()), "보고서 (1)");
    const QSizeF paper = c.layout.fullRectPoints().size();
    EXPECT_EQ(queue::pageSizePoints(pdf.path()), paper);
    const auto images = queue::images(pdf.path());
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].width, 832);
    EXPECT_EQ(images[0].height, 1000);
    EXPECT_EQ(images[0].encoding, "image") << "Flate, not JPEG";
    EXPECT_EQ(images[0].interpolate, "no");
    const QRectF area = c.layout.paintRect(QPageLayout::Point);
    EXPECT_NEAR(images[0].xppi, 832 / (area.width() / 72), 1) << "stretched over the printable width";
    EXPECT_NEAR(images[0].yppi, 1000 / (area.height() / 72), 1) << "and height";
    EXPECT_EQ(firstDifference(pdf.image(), page, page.rect()), QString());
}

INSTANTIATE_TEST_SUITE_P(
    Papers, PdfPagePaper,
    testing::Values(PaperCase{"letter", layout({215.9, 279.4}, QPageLayout::Portrait, {6.35, 12.7, 6.35, 12.7}), 600},
                    PaperCase{"a5_landscape", layout({148, 210}, QPageLayout::Landscape, {4.2, 3.1, 6.3, 8.5}), 300},
                    PaperCase{"card_no_margins", layout({101.6, 152.4}, QPageLayout::Portrait, {}), 360}),
    [](const testing::TestParamInfo<PaperCase>& info) { return std::string(info.param.name); });

// Whatever differs from the page printed before shows: a pixel anywhere, the
// colours of an indexed picture, and pixels that changed in the very buffer the
// page was drawn from before.
TEST(PdfPage, ChangedPixelsAreNeverTakenForThePageBefore)
{
    const QImage page = capture();
    const QPageLayout letter = layout({215.9, 279.4}, QPageLayout::Portrait, {6.35, 12.7, 6.35, 12.7});
    struct Change {
        const char* what;
        QImage image;
    };
    QImage lastPixel = page.copy();
    lastPixel.setPixel(831, 999, qRgb(1, 2, 3));
    QImage firstPixel = page.copy();
    firstPixel.setPixel(0, 0, qRgb(250, 0, 0));
    const QImage picture = Form1->Image1->Picture().Graphic()->Image();
    ASSERT_EQ(picture.format(), QImage::Format_Indexed8);
    QImage recoloured = picture.copy();
    recoloured.setColor(recoloured.pixelIndex(10, 10), qRgb(0, 128, 255));
    for (const Change& change : {Change{"the last pixel", lastPixel}, Change{"the first pixel", firstPixel},
                                 Change{"the picture", picture}, Change{"its colours", recoloured}}) {
        PdfPage before(letter, 600);
        stretchOver(before, page);
        PdfPage after(letter, 600);
        stretchOver(after, change.image);
        const QImage expected = change.image.convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(firstDifference(Written(after).image(), expected, expected.rect()), QString()) << change.what;
    }

    // The buffer a page was drawn from, changed and drawn from again.
    std::vector<uchar> pixels(std::size_t(page.sizeInBytes()));
    std::memcpy(pixels.data(), page.constBits(), pixels.size());
    const QImage wrapped(pixels.data(), page.width(), page.height(), page.bytesPerLine(), page.format());
    {
        PdfPage before(letter, 600);
        QPainter(&before).drawImage(QRectF(0, 0, before.width(), before.height()), wrapped);
    }
    pixels[pixels.size() / 2] ^= 0xff;
    PdfPage after(letter, 600);
    QPainter(&after).drawImage(QRectF(0, 0, after.width(), after.height()), wrapped);
    const QImage changed = wrapped.copy();
    EXPECT_EQ(firstDifference(queue::firstImage(Written(after).path()), changed, changed.rect()), QString())
        << "the page's own copy is kept, not the caller's buffer";
}

// The same pixels make the image once, whoever holds them; the report page and
// the bare picture are both kept, and a third image takes the place of the one
// used longest ago, so what is kept never grows.
TEST(PdfImage, SamePixelsMakeTheImageOnceAndTwoAreKept)
{
    const QImage page = capture();
    const QImage picture = Form1->Image1->Picture().Graphic()->Image();
    const auto first = PdfImage::of(page);
    EXPECT_EQ(PdfImage::of(capture()), first) << "a new capture of the same page";
    const auto bare = PdfImage::of(picture);
    EXPECT_NE(bare, first);
    EXPECT_EQ(PdfImage::of(picture), bare);
    EXPECT_EQ(PdfImage::of(page), first) << "both kept";
    const std::size_t keptBoth = PdfImage::keptBytes();
    EXPECT_EQ(keptBoth, std::size_t(page.sizeInBytes() + first->stream().size() + picture.sizeInBytes()
                                    + bare->stream().size()));

    QImage other = page.copy();
    other.invertPixels();
    const auto third = PdfImage::of(other);
    EXPECT_EQ(PdfImage::of(page), first) << "the page was used after the picture";
    EXPECT_NE(PdfImage::of(picture), bare) << "the picture was made again";
    EXPECT_EQ(PdfImage::keptBytes(), keptBoth) << "two kept, never more";
}
