#include "TForm.h"

#include "AddressRoom.h"
#include "FaultPoint.h"
#include "TBitmap.h"
#include "TImage.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QImage>
#include <QMetaMethod>
#include <QScreen>

#include <algorithm>
#include <new>
#include <stdexcept>

namespace {

// The stored frame sizes are those of a 96-dpi window frame: the client area is
// the frame less a 4-pixel border on each side and a 19-pixel caption.
constexpr int kBorder = 4;
constexpr int kCaption = 19;

QColor systemColour(const QString& name)
{
    if (name == QLatin1String("clBtnFace"))
        return QColor(240, 240, 240);
    if (name == QLatin1String("clWindowText"))
        return QColor(0, 0, 0);
    return QColor(name);
}

// "MS Sans Serif" at 11 pixels makes "Label1" 32 by 13 pixels; DejaVu Sans
// Condensed squeezed to 97 % is the common Linux face that matches it exactly.
QFont systemFont(const QString& name, int height)
{
    QFont font;
    if (name == QLatin1String("MS Sans Serif")) {
        font.setFamilies({QStringLiteral("DejaVu Sans Condensed")});
        font.setLetterSpacing(QFont::PercentageSpacing, 97);
    } else {
        font.setFamilies({name});
    }
    // A negative height is the character height in pixels, as the definitions store it.
    font.setPixelSize(std::abs(height));
    font.setStyleStrategy(QFont::PreferMatch);
    return font;
}

bool isWindowed(const QWidget* control) { return qobject_cast<const TButton*>(control) != nullptr; }

} // namespace

TForm::TForm(QWidget* parent) : QScrollArea(parent)
{
    // Laid out as its definition places it, also where the session's language
    // is written right to left (the toolkit's own dialogs follow that).
    setLayoutDirection(Qt::LeftToRight);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    setWidgetResizable(false);
}

TForm::~TForm() = default;

void TForm::Loaded()
{
    const QString colour = property("Color").toString();
    if (!colour.isEmpty()) {
        QPalette colours = palette();
        colours.setColor(QPalette::Window, systemColour(colour));
        colours.setColor(QPalette::WindowText, systemColour(property("FontColor").toString()));
        setPalette(colours);
    }
    if (property("FontName").isValid())
        setFont(systemFont(property("FontName").toString(), property("FontHeight").toInt()));

    surface_ = widget();
    if (!surface_)
        throw std::logic_error("no client surface on " + objectName().toStdString());
    surface_->setAutoFillBackground(true);
    viewport()->installEventFilter(this);

    // Windowed components above the drawn ones; every component's moves and
    // resizes refit the surface.
    const QList<QWidget*> controls = surface_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* control : controls) {
        control->installEventFilter(this);
        if (isWindowed(control))
            control->raise();
    }

    if (property("Width").isValid())
        resize(property("Width").toInt() - 2 * kBorder, property("Height").toInt() - 2 * kBorder - kCaption);
    if (property("Left").isValid())
        move(property("Left").toInt(), property("Top").toInt());
    if (property("AutoSize").toBool()) {
        const QRect content = contentRect();
        resize(content.right() + 1, content.bottom() + 1);
    }
    fitSurface();

    // The definition's tab order starts at the first control that takes focus.
    for (QWidget* w = surface_->nextInFocusChain(); w && w != surface_; w = w->nextInFocusChain()) {
        if (controls.contains(w) && (w->focusPolicy() & Qt::TabFocus)) {
            w->setFocus();
            break;
        }
    }
    bindClickHandlers();
}

// The definition names the window's font before it creates the components: set
// at once, they take it from the start, and labels are measured in it alone
// rather than first in the toolkit's default font.
bool TForm::event(QEvent* event)
{
    if (event->type() == QEvent::DynamicPropertyChange) {
        const QByteArray name = static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName();
        if ((name == "FontName" || name == "FontHeight") && property("FontName").isValid()
            && property("FontHeight").isValid())
            setFont(systemFont(property("FontName").toString(), property("FontHeight").toInt()));
    }
    return QScrollArea::event(event);
}

void TForm::bindClickHandlers()
{
    for (TButton* button : surface_->findChildren<TButton*>()) {
        const QByteArray name = button->property("OnClick").toString().toUtf8();
        if (name.isEmpty())
            continue;
        const int index = metaObject()->indexOfMethod(QMetaObject::normalizedSignature(name + "(TObject*)"));
        if (index < 0)
            throw std::logic_error("no handler " + name.toStdString() + "(TObject*) on " + objectName().toStdString());
        const QMetaMethod handler = metaObject()->method(index);
        button->OnClick = [this, handler](TObject* sender) {
            if (!handler.invoke(this, Qt::DirectConnection, Q_ARG(TObject*, sender)))
                throw std::logic_error("cannot call " + QByteArray(handler.methodSignature()).toStdString());
        };
    }
}

void TForm::KeepOnScreen()
{
    // The frame is not known before the window is shown: the stored one is assumed.
    const QMargins frame(kBorder, kBorder + kCaption, kBorder, kBorder);
    QRect outer(pos(), size().grownBy(frame));
    QScreen* screen = QGuiApplication::screenAt(outer.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    if (area.contains(outer))
        return;
    outer.setSize(outer.size().boundedTo(area.size()));
    outer.moveLeft(std::clamp(outer.left(), area.left(), area.left() + area.width() - outer.width()));
    outer.moveTop(std::clamp(outer.top(), area.top(), area.top() + area.height() - outer.height()));
    resize(outer.size().shrunkBy(frame));
    move(outer.topLeft());
}

// The union of the components' rectangles; unlike childrenRect() it also counts
// components of a window that has never been shown.
QRect TForm::contentRect() const
{
    QRect content;
    for (QObject* child : surface_->children())
        if (auto* control = qobject_cast<QWidget*>(child))
            content |= control->geometry();
    return content;
}

void TForm::fitSurface()
{
    const QRect content = contentRect();
    const QSize visible = isVisible() ? viewport()->size() : size();
    surface_->resize(std::max(content.right() + 1, visible.width()), std::max(content.bottom() + 1, visible.height()));
}

bool TForm::eventFilter(QObject* watched, QEvent* event)
{
    if (surface_ && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) {
        if (watched == viewport() || watched->parent() == surface_)
            fitSurface();
    }
    return QScrollArea::eventFilter(watched, event);
}

void TForm::closeEvent(QCloseEvent* event)
{
    QScrollArea::closeEvent(event);
    if (event->isAccepted())
        emit closed();
}

void TForm::FinishLoading() const
{
    for (const TImage* image : surface_->findChildren<TImage*>())
        image->Picture().Graphic();
}

std::unique_ptr<TBitmap> TForm::GetFormImage() const
{
    // Decoding fails here, if at all, and not in the middle of painting.
    FinishLoading();
    // Qt draws the pictures through converted copies it does not check it got
    // (it crashes without them): without room for the image and those, the
    // capture runs short of memory here instead.
    if (!roomFor(4 * std::size_t(width()) * std::size_t(height()) * 4))
        throw std::bad_alloc();
    QImage image = faults::fails(faults::Point::CaptureImage) ? QImage() : QImage(size(), QImage::Format_RGB32);
    image.fill(palette().color(QPalette::Window));
    const QPoint scrolled = surface_->pos();
    surface_->render(&image, scrolled, QRegion(QRect(-scrolled, size())),
                     QWidget::DrawWindowBackground | QWidget::DrawChildren);
    return std::make_unique<TBitmap>(image);
}
