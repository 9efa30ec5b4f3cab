#include "MessageBox.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace {

// About as wide as Qt wraps a long message between words: lines stay easy to read.
constexpr int kReadableWidth = 500;
// Wider than any line of text on any screen.
constexpr qreal kUnbounded = 1e6;

// Lays out text in lines at most width wide, in the direction of the
// widget's language as Qt's labels do; returns the lines' height.
qreal layOut(QTextLayout& layout, qreal width, Qt::LayoutDirection direction)
{
    QTextOption option;
    option.setTextDirection(direction);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    qreal height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    return height;
}

// A label of plain text that wraps between words, and inside a word too long
// for a line.
class WrappingLabel : public QLabel {
public:
    explicit WrappingLabel(const QString& text) : QLabel(text)
    {
        setTextFormat(Qt::PlainText);
        setWordWrap(true);
        setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }

    // The width of its longest line, unwrapped.
    int naturalWidth() const
    {
        QTextLayout layout(shown(), font(), this);
        layOut(layout, kUnbounded, layoutDirection());
        qreal widest = 0;
        for (int i = 0; i < layout.lineCount(); ++i)
            widest = std::max(widest, layout.lineAt(i).naturalTextWidth());
        return int(std::ceil(widest));
    }

    bool hasHeightForWidth() const override { return true; }

    int heightForWidth(int width) const override
    {
        if (width != measuredWidth_) {
            QTextLayout layout(shown(), font(), this);
            measuredHeight_ = int(std::ceil(layOut(layout, width, layoutDirection())));
            measuredWidth_ = width;
        }
        return measuredHeight_;
    }

    QSize sizeHint() const override
    {
        const int width = std::min(naturalWidth(), kReadableWidth);
        return QSize(width, heightForWidth(width));
    }

    // Any width will do: the text wraps anywhere.
    QSize minimumSizeHint() const override
    {
        return QSize(fontMetrics().averageCharWidth(), fontMetrics().height());
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(foregroundRole()));
        QTextLayout layout(shown(), font(), this);
        layOut(layout, contentsRect().width(), layoutDirection());
        layout.draw(&painter, contentsRect().topLeft());
    }

    void changeEvent(QEvent* event) override
    {
        if (event->type() == QEvent::FontChange || event->type() == QEvent::LayoutDirectionChange)
            measuredWidth_ = -1;
        QLabel::changeEvent(event);
    }

private:
    // The text with its line breaks as the text layout knows them.
    QString shown() const
    {
        QString lines = text();
        lines.replace(QLatin1String("\r\n"), QString(QChar::LineSeparator));
        lines.replace(QLatin1Char('\n'), QChar::LineSeparator);
        return lines;
    }

    mutable int measuredWidth_ = -1;
    mutable int measuredHeight_ = 0;
};

// The screen a window shows on, and the frame the desktop draws around it.
QScreen* screenOf(const QWidget& box)
{
    const QWidget* owner = box.parentWidget() ? box.parentWidget()->window() : nullptr;
    return owner ? owner->screen() : box.screen();
}

QSize frameAround(const QWidget& box)
{
    // A box has no frame before it is first mapped: it gets one like its owner's.
    const QWidget* owner = box.parentWidget() ? box.parentWidget()->window() : &box;
    return owner->frameGeometry().size() - owner->geometry().size();
}

// The width a title bar needs to show the whole title: the title in a bold
// font as title bars have it, centred, with room on either side for what a
// decoration puts beside it (minimise, maximise and close on one side and
// the icon on the other, as Qt's own decoration on Wayland has them; a
// desktop's are smaller or fewer), each button about as wide as the bar is high.
int titleBarWidth(const QWidget& box)
{
    QFont font = box.font();
    font.setBold(true);
    const QFontMetrics metrics(font);
    constexpr int kButtonsOnASide = 3;
    const int barHeight = 2 * metrics.height();
    return metrics.horizontalAdvance(box.windowTitle()) + 2 * kButtonsOnASide * barHeight;
}

} // namespace

MessageBox::MessageBox(Icon icon, const QString& title, const QString& text, QWidget* parent)
    : QMessageBox(icon, title, text, QMessageBox::Ok, parent)
{
    setTextFormat(Qt::PlainText);
    // The text goes into a label of its own, in the place Qt's layout keeps
    // for Qt's label; without that place Qt's label shows it.
    auto* grid = qobject_cast<QGridLayout*>(layout());
    auto* qtLabel = findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    const int index = grid && qtLabel ? grid->indexOf(qtLabel) : -1;
    if (index < 0)
        return;
    int row = 0, column = 0, rows = 0, columns = 0;
    grid->getItemPosition(index, &row, &column, &rows, &columns);
    qtLabel->hide();
    textArea_ = new QScrollArea(this);
    textArea_->setFrameShape(QFrame::NoFrame);
    textArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    textArea_->setWidgetResizable(true);
    textArea_->setWidget(new WrappingLabel(text));
    grid->addWidget(textArea_, row, column, rows, columns);
}

// Gives the text as much of the room as it needs, at most a readable width;
// what does not fit in the height scrolls, with the scroll bar beside the text.
void MessageBox::fitText(int maxWidth, int maxHeight)
{
    const auto* text = static_cast<const WrappingLabel*>(textArea_->widget());
    const int scrollBar = textArea_->verticalScrollBar()->sizeHint().width();
    const int lineHeight = text->fontMetrics().height();
    int width = std::clamp(text->naturalWidth(), 1, std::max(1, std::min(kReadableWidth, maxWidth)));
    int height = text->heightForWidth(width);
    int areaWidth = width;
    const bool scrolls = height > maxHeight;
    if (scrolls) {
        width = std::max(1, std::min(width, maxWidth - scrollBar));
        areaWidth = width + scrollBar;
        height = std::max(lineHeight, maxHeight);
    }
    // Reached with Tab when there is something to scroll; OK keeps the focus.
    textArea_->setFocusPolicy(scrolls ? Qt::TabFocus : Qt::NoFocus);
    textArea_->setFixedSize(areaWidth, height);
}

void MessageBox::showEvent(QShowEvent* event)
{
    if (textArea_ && !event->spontaneous()) {
        const QSize room = screenOf(*this)->availableGeometry().size() - frameAround(*this);
        // First with the whole screen for the text, to learn what goes around it.
        fitText(room.width(), room.height());
        layout()->activate();
        const QSize around = layout()->totalMinimumSize() - textArea_->size();
        fitText(room.width() - around.width(), room.height() - around.height());
    }
    QMessageBox::showEvent(event);
    keepTextWhole();
    keepOnScreen();
}

bool MessageBox::event(QEvent* event)
{
    const bool handled = QMessageBox::event(event);
    // Qt sizes its message boxes again on each layout request.
    if (event->type() == QEvent::LayoutRequest)
        keepTextWhole();
    return handled;
}

// Qt sizes a message box by rules of its own (never wider than 1000 pixels,
// or than the screen less 480, and without a thought for its title); the box
// is made as large as the text fitted to the screen and its title need, and
// kept on the screen.
void MessageBox::keepTextWhole()
{
    if (!textArea_ || !isVisible())
        return;
    layout()->activate();
    // Never so narrow that the desktop cuts the title (to "p" for "reportprint").
    const int screenWidth = screenOf(*this)->availableGeometry().width() - frameAround(*this).width();
    const QSize needed = layout()->totalMinimumSize().expandedTo(QSize(std::min(titleBarWidth(*this), screenWidth), 0));
    if (width() >= needed.width() && height() >= needed.height())
        return;
    setFixedSize(size().expandedTo(needed));
    keepOnScreen();
}

// Qt places a dialog over its owner and inside the screen, but leaves out a
// side of the frame; the whole frame is kept on the screen.
void MessageBox::keepOnScreen()
{
    const QRect available = screenOf(*this)->availableGeometry();
    const QRect frame = frameGeometry();
    const int x = std::clamp(frame.x(), available.left(), std::max(available.left(), available.right() + 1 - frame.width()));
    const int y = std::clamp(frame.y(), available.top(), std::max(available.top(), available.bottom() + 1 - frame.height()));
    if (x != frame.x() || y != frame.y())
        move(x, y);
}
