#include "TImage.h"

#include "TGraphic.h"

#include <QPaintEvent>
#include <QPainter>

#include <exception>

TImage::TImage(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    picture_.OnChange = [this] { pictureChanged(); };
}

void TImage::setAutoSize(bool on)
{
    autoSize_ = on;
    pictureChanged();
}

void TImage::setPictureResource(const QString& path) { picture_.LoadFromResource(path); }

void TImage::pictureChanged()
{
    // The size only: the pixels are not decoded for it.
    if (autoSize_ && picture_.Width() > 0)
        resize(picture_.Width(), picture_.Height());
    update();
}

void TImage::paintEvent(QPaintEvent* event)
{
    // A picture whose decoding failed ends the run elsewhere; here it shows nothing.
    const TGraphic* graphic = nullptr;
    try {
        graphic = picture_.Graphic();
    } catch (const std::exception&) {
        return;
    }
    if (graphic) {
        // What is to be painted is the picture's area less the labels over it.
        // Qt draws a picture clipped to such a region span by span, and shares
        // the spans of a large one out to a thread pool that waits for threads
        // it may not get (LoopWatch.h); clipped to one rectangle at a time it
        // copies the rows straight.
        QPainter painter(this);
        for (const QRect& rect : event->region()) {
            painter.setClipRect(rect);
            graphic->Draw(painter, 0, 0);
        }
    }
}
