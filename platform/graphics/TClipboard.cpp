#include "TClipboard.h"

#include "DisplayRoundTrip.h"
#include "Exception.h"
#include "FaultPoint.h"
#include "GraphicsMessages.h"
#include "TBitmap.h"

#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QPointer>

namespace {

// Hears whether the person has pressed a key or a button in the program. A
// Wayland compositor takes a copy only from a program it has given an input
// event to: wlroots compositors check the event's serial, and refuse serial 0
// without a word to the program (it keeps offering the data, which no one can
// paste); mutter checks the keyboard focus and cancels the copy.
class InputWatcher : public QObject {
public:
    using QObject::QObject;
    bool heard() const { return heard_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!heard_ && event->spontaneous()) {
            switch (event->type()) {
            case QEvent::KeyPress:
            case QEvent::MouseButtonPress:
            case QEvent::TouchBegin:
            case QEvent::TabletPress:
                heard_ = true;
                break;
            default:
                break;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool heard_ = false;
};

QPointer<InputWatcher> inputWatcher;

// The display server may take a copy: on Wayland, only once it has given the
// program some input.
bool mayTakeCopy()
{
    if (QGuiApplication::platformName() != QLatin1String("wayland"))
        return true;
    return inputWatcher && inputWatcher->heard();
}

} // namespace

void TClipboard::WatchInput()
{
    if (inputWatcher || !QCoreApplication::instance())
        return;
    // Goes with the toolkit.
    inputWatcher = new InputWatcher(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(inputWatcher);
}

void TClipboard::Assign(const TBitmap& bitmap)
{
    auto data = std::make_unique<QMimeData>();
    data->setImageData(bitmap.Image());
    QClipboard* clipboard = QGuiApplication::clipboard();
    const QPointer<QMimeData> offered = data.get();
    QMimeData* handed = data.release();
    if (!faults::fails(faults::Point::ClipboardSetMimeData))
        clipboard->setMimeData(handed, QClipboard::Clipboard);
    // mutter cancels a copy from a program that does not have the keyboard's
    // focus, in answer to it, and Qt then no longer offers the data: one
    // round trip to the display server hears the answer, where Qt lets one
    // be made.
    DisplayRoundTrip();
    // A clipboard that took the data hands the same object back. Without one
    // (a Wayland session with no seat) Qt drops it, owned by no one, and
    // answers with empty data: "no picture" later would hide the cause.
    if (clipboard->mimeData(QClipboard::Clipboard) != offered || !mayTakeCopy()) {
        // Emptied, a clipboard that kept it after all has deleted it; what is left is ours.
        clipboard->clear(QClipboard::Clipboard);
        delete offered.data();
        throw Exception(messages::kClipboardUnusable);
    }
}

std::unique_ptr<TBitmap> TClipboard::GetBitmap() const
{
    const QImage image = faults::fails(faults::Point::ClipboardImage)
        ? QImage()
        : QGuiApplication::clipboard()->image(QClipboard::Clipboard);
    if (image.isNull())
        throw Exception(messages::kNoPictureOnClipboard);
    return std::make_unique<TBitmap>(image.convertToFormat(QImage::Format_RGB32));
}

TClipboard* Clipboard()
{
    static TClipboard clipboard;
    return &clipboard;
}
