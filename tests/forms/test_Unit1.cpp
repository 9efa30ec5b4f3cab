/*
 * Checks the report window through the global Form1, which must exist before these tests run. The
 * captured client area is compared pixel by pixel with the template picture and the expected label
 * rectangles, then the controls are examined directly. The tests read the form without showing or
 * changing it.
 */
#include "TBitmap.h"
#include "TGIFImage.h"
#include "Unit1.h"
#include "support/Pixels.h"

#include <QFontInfo>
#include <QImage>

#include <gtest/gtest.h>

namespace {

constexpr QRgb kBtnFace = 0xfff0f0f0;

// Labels count from 1 and step 8 pixels right and down: k = 2 gives (176, 152), k = 16 gives (288,
// 264). At 32 x 13 each one overlaps the next by 24 x 5 pixels, but not the one after that.
QRect labelRect(int k) { return k == 1 ? QRect(168, 144, 32, 13) : QRect(160 + 8 * k, 136 + 8 * k, 32, 13); }

QImage capture()
{
    const std::unique_ptr<TBitmap> page = Form1->GetFormImage();
    return page->Image();
}

} // namespace

TEST(Capture, IsTheWholeClientAreaAt32Bits)
{
    const std::unique_ptr<TBitmap> page = Form1->GetFormImage();
    EXPECT_EQ(page->Width(), 832);
    EXPECT_EQ(page->Height(), 1000);
    EXPECT_EQ(page->BitsPerPixel(), 32);
    // Read after the capture, so these also cover what rendering itself did to the form.
    EXPECT_FALSE(Form1->isVisible());
    EXPECT_FALSE(Form1->testAttribute(Qt::WA_WState_Created)) << "no native window was made";
}

TEST(Capture, IsThePictureWithSixteenLabelsOverIt)
{
    const QImage page = capture();
    const QImage picture = templateAsQtReadsIt();
    ASSERT_EQ(picture.size(), page.size());
    QRegion labels;
    for (int k = 1; k <= 16; ++k)
        labels += labelRect(k);
    // QRect's corner points are inclusive: 288 + 32 - 1 = 319 and 264 + 13 - 1 = 276.
    EXPECT_EQ(labels.boundingRect(), QRect(QPoint(168, 144), QPoint(319, 276)));

    for (int y = 0; y < 1000; ++y)
        for (int x = 0; x < 832; ++x)
            if (!labels.contains(QPoint(x, y))) {
                ASSERT_EQ(page.pixel(x, y), picture.pixel(x, y)) << "outside the labels at " << x << "," << y;
            }

    // Each label shows on top of the ones before it: the window colour behind
    // dark text, and the label's own text in the part no later label covers.
    for (int k = 1; k <= 16; ++k) {
        QRegion visible(labelRect(k));
        for (int later = k + 1; later <= 16; ++later)
            visible -= labelRect(later);
        int face = 0, dark = 0;
        for (const QRect& r : visible)
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x) {
                    const QRgb c = page.pixel(x, y);
                    // Subpixel antialiasing would colour the edges of the letters and fail here.
                    ASSERT_TRUE(qRed(c) == qGreen(c) && qGreen(c) == qBlue(c)) << "grey text at " << x << "," << y;
                    // Each comparison adds 0 or 1. Edge greys between the two limits count as
                    // neither, so the exact letter shapes stay open.
                    face += c == kBtnFace;
                    dark += qRed(c) < 100;
                }
        EXPECT_GT(face, 0) << "Label" << k;
        EXPECT_GT(dark, 0) << "Label" << k;
    }
    // The last label's top row and first column are background: the text starts inside.
    EXPECT_EQ(page.pixel(288, 264), kBtnFace);
}

TEST(Capture, TwoCapturesAreIdentical) { EXPECT_EQ(capture(), capture()); }

TEST(ReportWindow, LabelsMeasureTheirTextInTheStandInFace)
{
    const TLabel* labels[] = {Form1->Label1,  Form1->Label2,  Form1->Label3,  Form1->Label4,
                              Form1->Label5,  Form1->Label6,  Form1->Label7,  Form1->Label8,
                              Form1->Label9,  Form1->Label10, Form1->Label11, Form1->Label12,
                              Form1->Label13, Form1->Label14, Form1->Label15, Form1->Label16};
    for (int k = 1; k <= 16; ++k) {
        EXPECT_EQ(labels[k - 1]->geometry(), labelRect(k)) << "Label" << k;
        // All sixteen labels carry the caption "Label1", which is why one width fits them all.
        EXPECT_EQ(labels[k - 1]->text(), QStringLiteral("Label1"));
    }
    // QFontInfo reports the face actually in use, where font() alone would give the one requested.
    EXPECT_EQ(QFontInfo(Form1->Label1->font()).family(), QStringLiteral("DejaVu Sans Condensed"));
    EXPECT_EQ(Form1->windowTitle(), QStringLiteral("Form1"));
    EXPECT_EQ(Form1->size(), QSize(832, 1000));
}

TEST(ReportWindow, PictureObjectIsTheBareTemplate)
{
    const auto* gif = dynamic_cast<const TGIFImage*>(Form1->Image1->Picture().Graphic());
    ASSERT_NE(gif, nullptr);
    EXPECT_EQ(gif->Width(), 832);
    EXPECT_EQ(gif->Height(), 1000);
    // Brought to 32 bits per pixel before the comparison, whatever format the decoded picture has.
    const QImage shown = gif->Image().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), QSize(832, 1000));
    EXPECT_EQ(firstDifference(shown, templateAsQtReadsIt(), shown.rect()), QString()) << "as Qt's reader sees the file";
    EXPECT_EQ(Form1->Image1->geometry(), QRect(0, 0, 832, 1000));
}
