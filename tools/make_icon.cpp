// Draws the program's icon, a small report page, from one list of shapes:
//   make_icon OUTPUT.png OUTPUT.svg
// The PNG (256 pixels, what the windows carry; Qt reads PNG without plug-ins)
// and the SVG (installed for desktops) are the committed resources/reportprint.png
// and data/reportprint.svg.

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPolygonF>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kView = 64; // the drawing's own units
constexpr int kPixels = 256;

struct Shape {
    enum Kind { Rect, Line } kind;
    std::vector<QPointF> points; // Rect: top-left and size; Line: its points
    double radius;
    const char* fill; // nullptr: none
    const char* stroke;
    double width;
};

const std::vector<Shape> kShapes = {
    {Shape::Rect, {{10, 4}, {44, 56}}, 3, "#ffffff", "#39297b", 3},  // the sheet
    {Shape::Rect, {{17, 14}, {30, 6}}, 0, "#dedee7", "#000000", 1},  // patient panel
    {Shape::Rect, {{17, 25}, {30, 6}}, 0, "#efe7d6", "#000000", 1},  // result panel
    {Shape::Line, {{17, 52}, {25, 44}, {32, 47}, {40, 37}, {47, 40}}, 0, nullptr, "#39638c", 3}, // the chart
};

std::string number(double value) { return QString::number(value).toStdString(); }

std::string svg()
{
    std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + number(kView) + "\" height=\""
                      + number(kView) + "\" viewBox=\"0 0 " + number(kView) + " " + number(kView) + "\">\n";
    for (const Shape& shape : kShapes) {
        const std::string paint = std::string(" fill=\"") + (shape.fill ? shape.fill : "none") + "\" stroke=\""
                                  + shape.stroke + "\" stroke-width=\"" + number(shape.width) + "\"/>\n";
        if (shape.kind == Shape::Rect) {
            out += "  <rect x=\"" + number(shape.points[0].x()) + "\" y=\"" + number(shape.points[0].y())
                   + "\" width=\"" + number(shape.points[1].x()) + "\" height=\"" + number(shape.points[1].y()) + "\"";
            if (shape.radius > 0)
                out += " rx=\"" + number(shape.radius) + "\"";
            out += paint;
        } else {
            out += "  <polyline points=\"";
            for (size_t i = 0; i < shape.points.size(); ++i)
                out += (i ? " " : "") + number(shape.points[i].x()) + "," + number(shape.points[i].y());
            out += "\"" + paint;
        }
    }
    return out + "</svg>\n";
}

QImage png()
{
    QImage image(kPixels, kPixels, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(double(kPixels) / kView, double(kPixels) / kView);
    for (const Shape& shape : kShapes) {
        QPen pen{QColor(shape.stroke)};
        pen.setWidthF(shape.width);
        pen.setJoinStyle(Qt::MiterJoin);
        pen.setCapStyle(Qt::FlatCap);
        painter.setPen(pen);
        painter.setBrush(shape.fill ? QBrush(QColor(shape.fill)) : Qt::NoBrush);
        if (shape.kind == Shape::Rect)
            painter.drawRoundedRect(QRectF(shape.points[0], QSizeF(shape.points[1].x(), shape.points[1].y())),
                                    shape.radius, shape.radius);
        else
            painter.drawPolyline(QPolygonF(QList<QPointF>(shape.points.begin(), shape.points.end())));
    }
    return image;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s OUTPUT.png OUTPUT.svg\n", argv[0]);
        return 2;
    }
    QGuiApplication application(argc, argv);
    if (!png().save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    std::FILE* file = std::fopen(argv[2], "w");
    const std::string text = svg();
    if (!file || std::fwrite(text.data(), 1, text.size(), file) != text.size() || std::fclose(file) != 0) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
