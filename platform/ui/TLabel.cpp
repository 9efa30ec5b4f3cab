/*
 * Resizes the widget to its one line of text whenever the caption or the font changes, so painting
 * can start at the left edge without any layout.
 */
#include "TLabel.h"

#include <QEvent>
#include <QPainter>

TLabel::TLabel(QWidget* parent) : QWidget(parent)
{
    setAutoFillBackground(true);
    setFocusPolicy(Qt::NoFocus);
}

void TLabel::setText(const QString& caption)
{
    caption_ = caption;
    fitToText();
    update();
}

void TLabel::fitToText()
{
    const QFontMetrics metrics(font());
    resize(metrics.horizontalAdvance(caption_), metrics.height());
}

void TLabel::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange)
        fitToText();
    QWidget::changeEvent(event);
}

void TLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    // drawText takes the baseline, so y is the ascent; at 0 the letters would lie above the
    // widget.
    painter.drawText(0, fontMetrics().ascent(), caption_);
}
