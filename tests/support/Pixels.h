#pragma once

#include <QImage>
#include <QRect>
#include <QString>

// The report picture the program carries (resources/template.gif), as Qt's
// own GIF reader decodes it, in 32 bits: a decoder apart from the program's,
// so that a fault of the program's decoder cannot move both sides of a test.
// Fails the test (and returns a null image) when Qt's GIF plugin is missing.
QImage templateAsQtReadsIt();
// Bytes of a file: one of the program's resources (":/...") or a path on disk.
// Throws when it cannot be read.
QByteArray readFile(const QString& path);
// The first pixel inside rect where the two images differ by more than
// tolerance in a channel, described; empty when there is none.
QString firstDifference(const QImage& a, const QImage& b, const QRect& rect, int tolerance = 0);
// The image with its rows in the opposite order (a page's image as the PDF
// holds it, bottom row first).
QImage upsideDown(const QImage& image);

// Readable QString and QStringList in test failure messages.
#include <ostream>
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QStringList& list, std::ostream* out)
{
    *out << "[" << list.join(QStringLiteral(" | ")).toStdString() << "]";
}
