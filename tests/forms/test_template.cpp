#include "support/Pixels.h"

#include <QImage>

#include <gtest/gtest.h>

#include <set>

namespace {

struct Box {
    int x0, x1, y0, y1;
};

QRgb rgb(int r, int g, int b) { return qRgb(r, g, b); }

const QImage& picture()
{
    static const QImage image = decodedTemplate().convertToFormat(QImage::Format_RGB32);
    return image;
}

QRgb at(int x, int y) { return picture().pixel(x, y) | 0xff000000; }

bool isDark(QRgb c) { return qRed(c) < 110 && qGreen(c) < 110 && qBlue(c) < 140; }

const Box kPatientPanel{29, 798, 188, 362};
const Box kResultPanel{29, 798, 392, 957};
const Box kPlot{198, 660, 663, 888};

struct Field {
    const char* name;
    Box label;
    Box value;
    int captionX, captionY;
};

const Field kFields[] = {
    {"Data", {424, 581, 211, 244}, {595, 752, 211, 244}, 448, 222},
    {"ID", {79, 236, 259, 292}, {250, 407, 259, 292}, 106, 270},
    {"Sex", {424, 581, 259, 292}, {595, 752, 259, 292}, 447, 270},
    {"Name", {79, 236, 307, 340}, {250, 407, 307, 340}, 106, 318},
    {"Birth", {424, 581, 307, 340}, {595, 752, 307, 340}, 448, 318},
    {"OI", {198, 421, 412, 453}, {436, 659, 412, 453}, 242, 426},
    {"SOS", {198, 421, 462, 503}, {436, 659, 462, 503}, 242, 479},
    {"T-Score", {198, 421, 513, 554}, {436, 659, 513, 554}, 242, 528},
    {"Z-Score", {198, 421, 564, 605}, {436, 659, 564, 605}, 242, 578},
};

void expectBorder(const Box& b, const char* what)
{
    for (int x = b.x0; x <= b.x1; ++x) {
        ASSERT_EQ(at(x, b.y0), rgb(0, 0, 0)) << what << " top at " << x;
        ASSERT_EQ(at(x, b.y1), rgb(0, 0, 0)) << what << " bottom at " << x;
    }
    for (int y = b.y0; y <= b.y1; ++y) {
        ASSERT_EQ(at(b.x0, y), rgb(0, 0, 0)) << what << " left at " << y;
        ASSERT_EQ(at(b.x1, y), rgb(0, 0, 0)) << what << " right at " << y;
    }
    // Just inside the border is the fill, not more border.
    EXPECT_NE(at(b.x0 + 1, (b.y0 + b.y1) / 2), rgb(0, 0, 0)) << what;
}

// Colours in the rectangle, which must all come from the allowed set.
void expectOnly(const Box& b, const std::set<QRgb>& allowed, const char* what)
{
    for (int y = b.y0; y <= b.y1; ++y)
        for (int x = b.x0; x <= b.x1; ++x)
            ASSERT_TRUE(allowed.count(at(x, y))) << what << " at " << x << "," << y << ": " << std::hex << at(x, y);
}

int darkPixels(const Box& b)
{
    int count = 0;
    for (int y = b.y0; y <= b.y1; ++y)
        for (int x = b.x0; x <= b.x1; ++x)
            count += isDark(at(x, y));
    return count;
}

} // namespace

TEST(TemplatePicture, PanelsAndBoxesHaveOnePixelBlackBorders)
{
    expectBorder(kPatientPanel, "patient panel");
    expectBorder(kResultPanel, "result panel");
    expectBorder(kPlot, "plot");
    for (const Field& f : kFields) {
        expectBorder(f.label, f.name);
        expectBorder(f.value, f.name);
    }
}

TEST(TemplatePicture, FillsUseTheirPatterns)
{
    const QRgb beige = rgb(239, 231, 214), beigeDot = rgb(222, 206, 206);
    for (const Field& f : kFields) {
        expectOnly({f.value.x0 + 1, f.value.x1 - 1, f.value.y0 + 1, f.value.y1 - 1}, {rgb(255, 255, 255)}, f.name);
        // Right of the caption the label box is plain pattern: solid rows and dotted rows.
        const Box plain{f.label.x1 - 40, f.label.x1 - 1, f.label.y0 + 1, f.label.y1 - 1};
        expectOnly(plain, {beige, beigeDot}, f.name);
        EXPECT_EQ(at(plain.x0, f.label.y0 + 2), beige) << f.name << " solid row";
    }
    const std::set<QRgb> panel{rgb(222, 222, 231), rgb(222, 231, 231)};
    expectOnly({760, 797, 189, 361}, panel, "patient panel");
    expectOnly({730, 797, 393, 956}, panel, "result panel");
    expectOnly({kPlot.x0 + 1, kPlot.x1 - 1, kPlot.y0 + 1, kPlot.y1 - 1},
               {rgb(231, 231, 231), rgb(239, 239, 231), rgb(239, 231, 231)}, "plot");
    // Three pixels in four of the panel pattern are the main colour.
    int main = 0;
    for (int y = 400; y < 404; ++y)
        for (int x = 700; x < 704; ++x)
            main += at(x, y) == rgb(222, 222, 231);
    EXPECT_EQ(main, 12);
}

TEST(TemplatePicture, BackgroundBandsAtTheirRows)
{
    struct Band {
        int from, to;
        QRgb colour;
    };
    for (const Band& band : {Band{0, 28, rgb(255, 255, 255)}, Band{342, 398, rgb(247, 247, 247)},
                             Band{525, 569, rgb(239, 239, 239)}, Band{702, 715, rgb(231, 231, 231)},
                             Band{876, 930, rgb(222, 222, 222)}})
        for (const Box& side : {Box{0, 28, band.from, band.to}, Box{799, 831, band.from, band.to}})
            expectOnly(side, {band.colour}, "band");
    expectOnly({0, 831, 0, 28}, {rgb(255, 255, 255)}, "top rows");
    expectOnly({0, 831, 363, 391}, {rgb(247, 247, 247)}, "between panels");
    // The foot is a dither of two greys around (218, 220, 221).
    std::set<QRgb> foot;
    for (int y = 958; y < 1000; ++y)
        for (int x = 0; x < 832; ++x)
            foot.insert(at(x, y));
    EXPECT_EQ(foot.size(), 2u);
    for (QRgb c : foot)
        EXPECT_NEAR(qGreen(c), 220, 4);
}

TEST(TemplatePicture, CaptionsAndScaleNumbersAreInTheirRectangles)
{
    for (const Field& f : kFields) {
        EXPECT_GT(darkPixels({f.captionX, f.captionX + 12, f.captionY, f.captionY + 12}), 10) << f.name;
        EXPECT_TRUE(isDark(at(f.captionX, f.captionY)) || isDark(at(f.captionX, f.captionY + 6))
                    || darkPixels({f.captionX, f.captionX, f.captionY, f.captionY + 12}) > 0)
            << f.name << " starts at its left edge";
        EXPECT_EQ(darkPixels({f.captionX, f.label.x1 - 1, f.label.y0 + 1, f.captionY - 1}), 0) << f.name << " above";
    }
    EXPECT_GT(darkPixels({77, 89, 199, 211}), 10) << "Patient Info";
    EXPECT_GT(darkPixels({77, 89, 420, 432}), 10) << "Result";
    for (int y0 : {699, 742, 785, 828, 871}) {
        EXPECT_GT(darkPixels({171, 189, y0, y0 + 12}), 20) << "vertical scale at " << y0;
        EXPECT_EQ(darkPixels({171, 189, y0 + 13, y0 + 20}), 0) << "vertical scale below " << y0;
    }
    for (int x0 : {209, 281, 352, 423, 493, 563, 633}) {
        EXPECT_GT(darkPixels({x0, x0 + 18, 898, 910}), 20) << "horizontal scale at " << x0;
        EXPECT_EQ(darkPixels({x0 - 4, x0 - 1, 898, 910}), 0) << "horizontal scale left of " << x0;
    }
}

TEST(TemplatePicture, AxisCaptionsAreBlueGrey)
{
    for (const Box& b : {Box{168, 184, 664, 676}, Box{666, 725, 662, 674}}) {
        int blueGrey = 0;
        for (int y = b.y0; y <= b.y1; ++y)
            for (int x = b.x0; x <= b.x1; ++x)
                blueGrey += at(x, y) == rgb(74, 99, 123);
        EXPECT_GT(blueGrey, 10);
        for (int y = b.y0; y <= b.y1; ++y)
            for (int x = b.x0; x <= b.x1; ++x)
                ASSERT_NE(at(x, y), rgb(0, 0, 0)) << "no black in an axis caption";
    }
}

TEST(TemplatePicture, ArtworkStaysInItsBoxesOnWhite)
{
    int blue = 0;
    for (int y = 29; y <= 71; ++y)
        for (int x = 35; x <= 231; ++x)
            blue += at(x, y) == rgb(57, 41, 123);
    EXPECT_GT(blue, 100) << "logo";
    int steel = 0;
    for (int y = 64; y <= 150; ++y)
        for (int x = 312; x <= 681; ++x)
            steel += at(x, y) == rgb(57, 99, 140);
    EXPECT_GT(steel, 500) << "title";
    expectOnly({232, 311, 0, 187}, {rgb(255, 255, 255)}, "between the artworks");
    expectOnly({682, 831, 0, 187}, {rgb(255, 255, 255)}, "right of the title");
}

TEST(TemplatePicture, HoldsNoLabels)
{
    // Labels are drawn in the window colour; the picture never uses it.
    for (int y = 0; y < 1000; ++y)
        for (int x = 0; x < 832; ++x)
            ASSERT_NE(at(x, y), rgb(240, 240, 240)) << x << "," << y;
}
