// The icon's PNGs as the build draws them, at every installed size. Their
// antialiased edges differ between machines, so the checks look only at
// pixels that lie wholly inside or wholly outside a shape: those are exact
// whatever the rasterizer, and change when a shape moves or changes colour.

#include <QFile>
#include <QImage>
#include <QPointF>
#include <QString>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr double kView = 64; // the drawing's units (the SVG's viewBox)

// An area of one colour, as a convex polygon in the drawing's units, and the
// smallest size from which a whole pixel must fit inside it.
struct Area {
    const char* name;
    std::vector<QPointF> corners; // clockwise or not, convex
    QRgb colour;
    int fitsFrom;
};

std::vector<QPointF> box(double left, double top, double right, double bottom)
{
    return {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
}

// The middle part of a stroke of the given width along the segment from a to
// b, clear of its ends and joins.
std::vector<QPointF> band(QPointF a, QPointF b, double width)
{
    const QPointF along = b - a;
    const double length = std::hypot(along.x(), along.y());
    const QPointF normal = QPointF(-along.y(), along.x()) * (width / 2 / length);
    const QPointF from = a + along * 0.25, to = a + along * 0.75;
    return {from + normal, to + normal, to - normal, from - normal};
}

const std::vector<Area>& areas()
{
    static const std::vector<Area> list = {
        {"sheet", box(11.5, 22, 15.5, 42), qRgb(0xff, 0xff, 0xff), 48},
        {"sheet's edge", box(8.5, 10, 11.5, 54), qRgb(0x39, 0x29, 0x7b), 48},
        {"patient panel", box(17.5, 14.5, 46.5, 19.5), qRgb(0xde, 0xde, 0xe7), 48},
        {"result panel", box(17.5, 25.5, 46.5, 30.5), qRgb(0xef, 0xe7, 0xd6), 48},
        {"patient panel's edge", box(17.5, 13.5, 46.5, 14.5), qRgb(0, 0, 0), 256},
        {"chart", band({32, 47}, {40, 37}, 3), qRgb(0x39, 0x63, 0x8c), 64},
    };
    return list;
}

// Where a pixel (grown as below) lies wholly outside the sheet and its edge,
// it is fully transparent; wholly inside the sheet's edge, fully opaque.
const QRectF kOuter(8.5, 2.5, 47, 59);
const QRectF kInner(11.5, 5.5, 41, 53);

bool inside(const std::vector<QPointF>& polygon, QPointF point)
{
    double sign = 0;
    for (size_t i = 0; i < polygon.size(); ++i) {
        const QPointF a = polygon[i], b = polygon[(i + 1) % polygon.size()];
        const double cross = (b.x() - a.x()) * (point.y() - a.y()) - (b.y() - a.y()) * (point.x() - a.x());
        if (cross != 0) {
            if (sign != 0 && (cross > 0) != (sign > 0))
                return false;
            sign = cross;
        }
    }
    return true;
}

// The pixel's square in the drawing's units, grown by half a pixel on each
// side: a rasterizer may widen a stroke thinner than a pixel (Qt's does) and
// so reach that far beyond the shape.
QRectF square(int x, int y, int size)
{
    const double unit = kView / size;
    return QRectF((x - 0.5) * unit, (y - 0.5) * unit, 2 * unit, 2 * unit);
}

bool wholly(const std::vector<QPointF>& polygon, const QRectF& pixel)
{
    for (QPointF corner : {pixel.topLeft(), pixel.topRight(), pixel.bottomLeft(), pixel.bottomRight()})
        if (!inside(polygon, corner))
            return false;
    return true;
}

std::vector<int> sizes()
{
    std::vector<int> list;
    for (const QString& size : QString(ICON_SIZES).split(QLatin1Char(',')))
        list.push_back(size.toInt());
    return list;
}

class Icon : public testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        const int size = GetParam();
        path = QStringLiteral(ICON_DIR "/%1x%1/apps/reportprint.png").arg(size);
        ASSERT_TRUE(image.load(path, "PNG")) << path.toStdString();
        image = image.convertToFormat(QImage::Format_ARGB32);
    }
    QString path;
    QImage image;
};

} // namespace

TEST_P(Icon, IsSquareOfItsSizeWithTransparency)
{
    EXPECT_EQ(image.width(), GetParam());
    EXPECT_EQ(image.height(), GetParam());
    EXPECT_TRUE(image.hasAlphaChannel());
}

TEST_P(Icon, TransparentOutsideTheSheetAndOpaqueInside)
{
    const int size = GetParam();
    int outside = 0, within = 0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const QRectF pixel = square(x, y, size);
            const int alpha = qAlpha(image.pixel(x, y));
            if (!pixel.intersects(kOuter)) {
                ++outside;
                EXPECT_EQ(alpha, 0) << "at " << x << "," << y;
            } else if (kInner.contains(pixel)) {
                ++within;
                EXPECT_EQ(alpha, 255) << "at " << x << "," << y;
            }
        }
    EXPECT_GT(outside, 0);
    EXPECT_GT(within, 0);
}

TEST_P(Icon, ShapesHaveTheirColours)
{
    const int size = GetParam();
    for (const Area& area : areas()) {
        int whole = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                if (wholly(area.corners, square(x, y, size))) {
                    ++whole;
                    EXPECT_EQ(image.pixel(x, y), area.colour)
                        << area.name << " at " << x << "," << y << ": " << std::hex << image.pixel(x, y);
                }
        if (size >= area.fitsFrom) {
            EXPECT_GT(whole, 0) << area.name << ": no whole pixel inside it";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, Icon, testing::ValuesIn(sizes()),
                         [](const testing::TestParamInfo<int>& info) { return std::to_string(info.param); });

// What the windows carry: the 256-pixel icon's own ARGB words, the same
// pixels as its PNG.
TEST(WindowIcon, PixelsAreThoseOfTheLargestPng)
{
    QFile file(QStringLiteral(ICON_PIXELS));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << ICON_PIXELS;
    const QByteArray pixels = file.readAll();
    QImage png;
    ASSERT_TRUE(png.load(QStringLiteral(ICON_DIR "/256x256/apps/reportprint.png"), "PNG"));
    png = png.convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(pixels.size(), png.sizeInBytes());
    const QImage carried(reinterpret_cast<const uchar*>(pixels.constData()), 256, 256, QImage::Format_ARGB32);
    EXPECT_EQ(carried, png);
}
