// Draws the program's icon, a small report page, from one list of shapes:
//   make_icon [--svg OUTPUT.svg] [--png SIZE OUTPUT.png] [--pixels SIZE OUTPUT]...
// The SVG (installed for desktops) is the committed data/reportprint.svg; the
// PNGs (the hicolor sizes) and the pixels the windows carry are drawn by every
// build, since antialiased pixels differ from machine to machine. The pixels
// are the image's own 32-bit ARGB words, rows from the top: the program takes
// them as they are, without a picture decoder (which costs its start-up time).

#include <QImage>
#include <QPainter>
#include <QPolygonF>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int kView = 64; // the drawing's own units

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

QImage png(int pixels)
{
    QImage image(pixels, pixels, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(double(pixels) / kView, double(pixels) / kView);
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

bool writeBytes(const char* path, const char* bytes, std::size_t size)
{
    std::FILE* file = std::fopen(path, "wb");
    if (!file)
        return false;
    const bool written = std::fwrite(bytes, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
}

bool writeText(const char* path, const std::string& text) { return writeBytes(path, text.data(), text.size()); }

int usage(const char* program)
{
    std::fprintf(stderr, "usage: %s [--svg OUTPUT.svg] [--png SIZE OUTPUT.png] [--pixels SIZE OUTPUT]...\n", program);
    return 2;
}

} // namespace

// Painting on an image needs no application object: the icon has no text.
int main(int argc, char** argv)
{
    if (argc < 3)
        return usage(argv[0]);
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (option == "--svg" && i + 1 < argc) {
            const char* path = argv[++i];
            if (!writeText(path, svg())) {
                std::fprintf(stderr, "cannot write %s\n", path);
                return 1;
            }
        } else if ((option == "--png" || option == "--pixels") && i + 2 < argc) {
            char* end = nullptr;
            const long size = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || size < 1 || size > 4096)
                return usage(argv[0]);
            const char* path = argv[++i];
            const QImage image = png(int(size));
            // An ARGB32 image's lines are whole words: no padding between them.
            const bool written = option == "--png"
                ? image.save(QString::fromLocal8Bit(path), "PNG")
                : writeBytes(path, reinterpret_cast<const char*>(image.constBits()), std::size_t(image.sizeInBytes()));
            if (!written) {
                std::fprintf(stderr, "cannot write %s\n", path);
                return 1;
            }
        } else {
            return usage(argv[0]);
        }
    }
    return 0;
}
