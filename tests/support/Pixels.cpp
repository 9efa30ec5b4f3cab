/*
 * Loads files and the template picture into memory and compares or flips images pixel by pixel for
 * the tests; templateAsQtReadsIt gets its bytes through readFile.
 */
#include "Pixels.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

#include <gtest/gtest.h>

#include <stdexcept>

QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    return file.readAll();
}

QImage templateAsQtReadsIt()
{
    QByteArray data = readFile(QStringLiteral(":/resources/template.gif"));
    // QBuffer works on data itself and takes no copy, so data has to outlive the reading.
    QBuffer buffer(&data);
    QImageReader reader(&buffer, "gif");
    const QImage image = reader.read();
    EXPECT_FALSE(image.isNull()) << "Qt's GIF reader: " << reader.errorString().toStdString() << " (formats: "
                                 << QImageReader::supportedImageFormats().join(' ').toStdString() << ")";
    return image.convertToFormat(QImage::Format_RGB32);
}

// Scans row by row, so the topmost, then leftmost difference is reported. The rect must lie inside
// both images; an empty one gives no difference. With tolerance 2, red 255 against 253 passes and
// against 252 is reported.
QString firstDifference(const QImage& a, const QImage& b, const QRect& rect, int tolerance)
{
    auto near = [tolerance](QRgb p, QRgb q) {
        return std::abs(qRed(p) - qRed(q)) <= tolerance && std::abs(qGreen(p) - qGreen(q)) <= tolerance
            && std::abs(qBlue(p) - qBlue(q)) <= tolerance;
    };
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            if (!near(a.pixel(x, y), b.pixel(x, y)))
                return QStringLiteral("(%1, %2): %3 vs %4")
                    .arg(x).arg(y).arg(a.pixel(x, y) & 0xffffff, 6, 16).arg(b.pixel(x, y) & 0xffffff, 6, 16);
    return {};
}

QImage upsideDown(const QImage& image)
{
    // Qt 6.9 names it flipped and deprecates mirrored.
#if QT_VERSION >= QT_VERSION_CHECK(6, 9, 0)
    return image.flipped(Qt::Vertical);
#else
    // Horizontal comes first, then vertical: only the rows change places.
    return image.mirrored(false, true);
#endif
}
