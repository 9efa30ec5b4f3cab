/*
 * Moves bitmaps to and from the system clipboard through Qt, behind one shared object created on
 * first use.
 */
#include "TClipboard.h"

#include "Exception.h"
#include "FaultPoint.h"
#include "TBitmap.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

void TClipboard::Assign(const TBitmap& bitmap)
{
    faults::point("QClipboard::setMimeData");
    auto data = std::make_unique<QMimeData>();
    data->setImageData(bitmap.Image());
    // The clipboard takes ownership of the data, hence the release.
    QGuiApplication::clipboard()->setMimeData(data.release(), QClipboard::Clipboard);
}

std::unique_ptr<TBitmap> TClipboard::GetBitmap() const
{
    faults::point("QClipboard::image");
    const QImage image = QGuiApplication::clipboard()->image(QClipboard::Clipboard);
    if (image.isNull())
        throw Exception("클립보드에 그림이 없습니다.");
    // Whatever pixel format the clipboard delivers, the caller gets a 32-bit RGB bitmap of its
    // own.
    return std::make_unique<TBitmap>(image.convertToFormat(QImage::Format_RGB32));
}

TClipboard* Clipboard()
{
    static TClipboard clipboard;
    return &clipboard;
}
