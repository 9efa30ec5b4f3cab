// The committed report picture, as Qt's own GIF reader decodes it: its size,
// its panels, boxes and colours. The boxes are found in the picture itself,
// so that the test does not restate the generator's table of them.
#include "support/Pixels.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

namespace {

struct Box {
    int x0, x1, y0, y1;
    int width() const { return x1 - x0 + 1; }
    int height() const { return y1 - y0 + 1; }
    bool contains(const Box& b) const { return x0 < b.x0 && b.x1 < x1 && y0 < b.y0 && b.y1 < y1; }
};

QRgb rgb(int r, int g, int b) { return qRgb(r, g, b); }

const QImage& picture()
{
    static const QImage image = templateAsQtReadsIt();
    return image;
}

QRgb at(int x, int y) { return picture().pixel(x, y) | 0xff000000; }
bool black(int x, int y) { return at(x, y) == rgb(0, 0, 0); }

bool isDark(QRgb c) { return qRed(c) < 110 && qGreen(c) < 110 && qBlue(c) < 140; }

// Every rectangle of the picture drawn as a closed one-pixel black border at
// least 10 pixels on each side, in reading order.
const std::vector<Box>& boxes()
{
    static const std::vector<Box> found = [] {
        std::vector<Box> all;
        const int width = picture().width(), height = picture().height();
        for (int y = 1; y + 1 < height; ++y)
            for (int x = 1; x + 1 < width; ++x) {
                if (!black(x, y) || black(x - 1, y) || black(x, y - 1))
                    continue;
                int x1 = x, y1 = y;
                while (x1 + 1 < width && black(x1 + 1, y))
                    ++x1;
                while (y1 + 1 < height && black(x, y1 + 1))
                    ++y1;
                if (x1 - x < 9 || y1 - y < 9)
                    continue;
                bool closed = true;
                for (int i = x; i <= x1 && closed; ++i)
                    closed = black(i, y1);
                for (int j = y; j <= y1 && closed; ++j)
                    closed = black(x1, j);
                if (closed)
                    all.push_back({x, x1, y, y1});
            }
        return all;
    }();
    return found;
}

std::vector<Box> boxesInside(const Box& outer)
{
    std::vector<Box> inside;
    for (const Box& b : boxes())
        if (outer.contains(b))
            inside.push_back(b);
    return inside;
}

// The two panels: the boxes nearly as wide as the picture.
std::vector<Box> panels()
{
    std::vector<Box> wide;
    for (const Box& b : boxes())
        if (b.width() > picture().width() * 9 / 10)
            wide.push_back(b);
    return wide;
}

// A panel's fields, each a label box with the value box beside it.
struct Field {
    Box label, value;
};

std::vector<Field> fieldsIn(const Box& panel)
{
    std::vector<Box> small;
    for (const Box& b : boxesInside(panel))
        if (b.height() < 60)
            small.push_back(b);
    // A value box is white inside; a label box has the nearest one to its right on its rows.
    auto white = [](const Box& b) { return at(b.x1 - 2, b.y0 + 2) == rgb(255, 255, 255); };
    std::vector<Field> fields;
    for (const Box& label : small) {
        if (white(label))
            continue;
        const Box* nearest = nullptr;
        for (const Box& value : small)
            if (white(value) && value.y0 == label.y0 && value.y1 == label.y1 && value.x0 > label.x1
                && (!nearest || value.x0 < nearest->x0))
                nearest = &value;
        if (nearest)
            fields.push_back({label, *nearest});
    }
    return fields;
}

// The plot: the one tall box of the result panel.
Box plot()
{
    const std::vector<Box> all = panels();
    if (all.size() == 2)
        for (const Box& b : boxesInside(all[1]))
            if (b.height() > 100)
                return b;
    ADD_FAILURE() << "no plot";
    return {1, 2, 1, 2};
}

Box inner(const Box& b) { return {b.x0 + 1, b.x1 - 1, b.y0 + 1, b.y1 - 1}; }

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

class TemplatePicture : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(picture().size(), QSize(832, 1000)) << "the report page"; }
};

} // namespace

TEST_F(TemplatePicture, TwoPanelsOfFieldsAndAPlotEachInAOnePixelBlackBorder)
{
    const std::vector<Box> found = panels();
    ASSERT_EQ(found.size(), 2u);
    const Box patient = found[0], result = found[1];
    EXPECT_EQ(patient.x0, 29);
    EXPECT_EQ(patient.x1, 798);
    EXPECT_EQ(patient.y0, 188);
    EXPECT_EQ(result.x0, patient.x0) << "the panels line up";
    EXPECT_EQ(result.x1, patient.x1);
    EXPECT_GT(result.y0, patient.y1 + 20) << "one below the other, apart";
    EXPECT_EQ(result.y1, 957);

    // Five fields in the patient panel, four and the plot in the result
    // panel: nothing else has a border.
    const std::vector<Field> patientFields = fieldsIn(patient), resultFields = fieldsIn(result);
    EXPECT_EQ(patientFields.size(), 5u);
    EXPECT_EQ(resultFields.size(), 4u);
    EXPECT_EQ(boxes().size(), 2u + 2 * (5 + 4) + 1) << "panels, label and value boxes, plot";
    const Box p = plot();
    EXPECT_EQ(p.width(), 463);
    EXPECT_EQ(p.height(), 226);
    for (const std::vector<Field>* fields : {&patientFields, &resultFields})
        for (const Field& f : *fields) {
            EXPECT_EQ(f.value.width(), f.label.width()) << "label and value boxes are alike at " << f.label.x0 << "," << f.label.y0;
            // Just inside each border is the fill, not more border.
            EXPECT_FALSE(black(f.label.x0 + 1, (f.label.y0 + f.label.y1) / 2));
            EXPECT_FALSE(black(f.value.x1 - 1, (f.value.y0 + f.value.y1) / 2));
        }
    // The result panel's fields sit above the plot, in one column.
    for (const Field& f : resultFields) {
        EXPECT_LT(f.label.y1, p.y0);
        EXPECT_EQ(f.label.x0, p.x0);
    }
}

TEST_F(TemplatePicture, FillsUseTheirPatterns)
{
    const QRgb beige = rgb(239, 231, 214), beigeDot = rgb(222, 206, 206);
    const std::vector<Box> found = panels();
    ASSERT_EQ(found.size(), 2u);
    for (const Box& panel : found)
        for (const Field& f : fieldsIn(panel)) {
            expectOnly(inner(f.value), {rgb(255, 255, 255)}, "value box");
            // Right of the caption the label box is plain pattern: solid rows and dotted rows.
            const Box plain{f.label.x1 - 40, f.label.x1 - 1, f.label.y0 + 1, f.label.y1 - 1};
            expectOnly(plain, {beige, beigeDot}, "label box");
            EXPECT_EQ(at(plain.x0, f.label.y0 + 2), beige) << "solid row";
        }
    const std::set<QRgb> panel{rgb(222, 222, 231), rgb(222, 231, 231)};
    expectOnly({760, 797, 189, 361}, panel, "patient panel");
    expectOnly({730, 797, 393, 956}, panel, "result panel");
    expectOnly(inner(plot()), {rgb(231, 231, 231), rgb(239, 239, 231), rgb(239, 231, 231)}, "plot");
    // Three pixels in four of the panel pattern are the main colour.
    int main = 0;
    for (int y = 400; y < 404; ++y)
        for (int x = 700; x < 704; ++x)
            main += at(x, y) == rgb(222, 222, 231);
    EXPECT_EQ(main, 12);
}

TEST_F(TemplatePicture, BackgroundBandsAtTheirRows)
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

TEST_F(TemplatePicture, CaptionsAndScaleNumbersAreInTheirRectangles)
{
    const std::vector<Box> found = panels();
    ASSERT_EQ(found.size(), 2u);
    for (const Box& panel : found) {
        // The panel's name, in its top left corner above the fields.
        EXPECT_GT(darkPixels({panel.x0 + 40, panel.x0 + 80, panel.y0 + 5, panel.y0 + 40}), 10);
        for (const Field& f : fieldsIn(panel)) {
            // A caption in the left part of each label box, clear of its border.
            const Box left{f.label.x0 + 2, f.label.x0 + f.label.width() / 2, f.label.y0 + 2, f.label.y1 - 2};
            EXPECT_GT(darkPixels(left), 10) << "caption at " << f.label.x0 << "," << f.label.y0;
            EXPECT_EQ(darkPixels({f.label.x0 + 1, f.label.x1 - 1, f.label.y0 + 1, f.label.y0 + 5}), 0)
                << "caption clear of the top border at " << f.label.x0 << "," << f.label.y0;
        }
    }
    // Numbers on the plot's scales: five rows left of it, seven columns below.
    const Box p = plot();
    for (int y0 : {699, 742, 785, 828, 871}) {
        EXPECT_GT(darkPixels({p.x0 - 27, p.x0 - 9, y0, y0 + 12}), 20) << "vertical scale at " << y0;
        EXPECT_EQ(darkPixels({p.x0 - 27, p.x0 - 9, y0 + 13, y0 + 20}), 0) << "vertical scale below " << y0;
    }
    for (int x0 : {209, 281, 352, 423, 493, 563, 633}) {
        EXPECT_GT(darkPixels({x0, x0 + 18, p.y1 + 10, p.y1 + 22}), 20) << "horizontal scale at " << x0;
        EXPECT_EQ(darkPixels({x0 - 4, x0 - 1, p.y1 + 10, p.y1 + 22}), 0) << "horizontal scale left of " << x0;
    }
}

TEST_F(TemplatePicture, AxisCaptionsAreBlueGrey)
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

TEST_F(TemplatePicture, ArtworkStaysInItsBoxesOnWhite)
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

TEST_F(TemplatePicture, HoldsNoLabels)
{
    // Labels are drawn in the window colour; the picture never uses it.
    for (int y = 0; y < 1000; ++y)
        for (int x = 0; x < 832; ++x)
            ASSERT_NE(at(x, y), rgb(240, 240, 240)) << x << "," << y;
}
