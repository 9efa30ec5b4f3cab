#include "TClipboard.h"

#include "DisplayRoundTrip.h"
#include "Exception.h"
#include "FaultPoint.h"
#include "TBitmap.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QPointer>

void TClipboard::Assign(const TBitmap& bitmap)
{
    auto data = std::make_unique<QMimeData>();
    data->setImageData(bitmap.Image());
    QClipboard* clipboard = QGuiApplication::clipboard();
    const QPointer<QMimeData> offered = data.get();
    QMimeData* handed = data.release();
    if (!faults::fails(faults::Point::ClipboardSetMimeData))
        clipboard->setMimeData(handed, QClipboard::Clipboard);
    // A Wayland compositor may refuse the copy (from a program that has had
    // no click or key press yet: "serial 0 was never given to client"); it
    // says so in answer, and Qt then no longer offers the data. One round
    // trip to the display server hears the answer.
    DisplayRoundTrip();
    // A clipboard that took the data hands the same object back. Without one
    // (a Wayland session with no seat) Qt drops it, owned by no one, and
    // answers with empty data: "no picture" later would hide the cause.
    if (clipboard->mimeData(QClipboard::Clipboard) != offered) {
        // Emptied, a clipboard that kept it after all has deleted it; what is left is ours.
        clipboard->clear(QClipboard::Clipboard);
        delete offered.data();
        throw Exception("클립보드를 사용할 수 없습니다.");
    }
}

std::unique_ptr<TBitmap> TClipboard::GetBitmap() const
{
    const QImage image = faults::fails(faults::Point::ClipboardImage)
        ? QImage()
        : QGuiApplication::clipboard()->image(QClipboard::Clipboard);
    if (image.isNull())
        throw Exception("클립보드에 그림이 없습니다.");
    return std::make_unique<TBitmap>(image.convertToFormat(QImage::Format_RGB32));
}

TClipboard* Clipboard()
{
    static TClipboard clipboard;
    return &clipboard;
}
