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

QString firstDifference(const QImage& a, const QImage& b, const QRect& rect)
{
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            if ((a.pixel(x, y) & 0xffffff) != (b.pixel(x, y) & 0xffffff))
                return QStringLiteral("(%1, %2): %3 vs %4")
                    .arg(x).arg(y).arg(a.pixel(x, y) & 0xffffff, 6, 16).arg(b.pixel(x, y) & 0xffffff, 6, 16);
    return {};
}
