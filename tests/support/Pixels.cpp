#include "Pixels.h"

#include "TGIFImage.h"

#include <QFile>

#include <stdexcept>

QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    return file.readAll();
}

QImage decodedTemplate()
{
    const QByteArray data = readFile(QStringLiteral(":/resources/template.gif"));
    TGIFImage gif;
    gif.LoadFromMemory(std::as_bytes(std::span(data.constData(), std::size_t(data.size()))));
    return gif.Image();
}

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
