#pragma once

#include <QImage>
#include <QRect>
#include <QString>

// The report picture as the program carries it, decoded.
QImage decodedTemplate();
// Bytes of a file under tests/data or the source tree.
QByteArray readFile(const QString& path);
// First pixel where the two images differ inside rect, or a null point message.
QString firstDifference(const QImage& a, const QImage& b, const QRect& rect);
