/*
 * Adjusts Qt's print dialog from outside. KeepWithinScreen limits its width once, while two event
 * filters on the application act as long as their objects live, and so also reach windows Qt
 * creates later. One catches the Show event of a Properties dialog and fits it to the screen; the
 * other catches Return and clicks the window's default button instead.
 */
#include "PrintDialogWindow.h"

#include "QtPrintDialogInternals_p.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QPrintDialog>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

namespace {

// The first show moves the content into a scroll area. Later shows find that area by its object
// name and only work out size and place again, from the natural size kept as its property.
void fitPropertiesIntoScreen(QDialog& properties)
{
    static const QString kScroll = QStringLiteral("reportprintPropertiesScroll");
    constexpr char kNaturalSize[] = "reportprintNaturalSize";
    auto* scroll = properties.findChild<QScrollArea*>(kScroll, Qt::FindDirectChildrenOnly);
    if (!scroll) {
        // Read before the content moves into the scroll area, whose own hint would not tell the
        // full height.
        const QSize natural = properties.sizeHint();
        QLayout* layout = properties.layout();
        for (int i = 0; layout && i < layout->count() && !scroll; ++i) {
            QWidget* content = layout->itemAt(i)->widget();
            if (!content || qobject_cast<QDialogButtonBox*>(content))
                continue;
            scroll = new QScrollArea(&properties);
            scroll->setObjectName(kScroll);
            scroll->setFrameShape(QFrame::NoFrame);
            scroll->setWidgetResizable(true);
            // replaceWidget gives back the old layout item, which is the caller's to delete; the
            // content widget itself lives on.
            delete layout->replaceWidget(content, scroll);
            // Scrolled rather than squeezed below the size it asks for.
            content->setMinimumSize(content->sizeHint());
            scroll->setWidget(content);
        }
        if (!scroll)
            return;
        // The dialog's least size was its content's: now the scroll area's.
        layout->activate();
        scroll->setProperty(kNaturalSize, natural);
    }
    const QWidget* owner = properties.parentWidget() ? properties.parentWidget()->window() : &properties;
    const QScreen* screen = owner->screen();
    if (!screen)
        return;
    // Before it shows, its window frame is not known: the print dialog's is the same.
    const QRect frame = owner->frameGeometry(), inside = owner->geometry();
    const QMargins margins(inside.left() - frame.left(), inside.top() - frame.top(), frame.right() - inside.right(),
                           frame.bottom() - inside.bottom());
    const QRect area = screen->availableGeometry();
    const QSize room = area.size().shrunkBy(margins);
    const QSize natural = scroll->property(kNaturalSize).toSize();
    // With 1050 pixels of room, a natural 600 x 1400 becomes 1050 high, and a 15 pixel scroll bar
    // widens it to 615, so that the bar does not cover the content's width.
    QSize size = natural.boundedTo(room);
    if (size.height() < natural.height())
        size.setWidth(std::min(natural.width() + scroll->verticalScrollBar()->sizeHint().width(), room.width()));
    QRect outer = QRect(QPoint(), size).marginsAdded(margins);
    outer.moveCenter(frame.center());
    // The size never exceeds the room, so the framed window fits the area and clamp's upper bound
    // is not below its lower one, as clamp requires.
    outer.moveLeft(std::clamp(outer.left(), area.left(), area.left() + area.width() - outer.width()));
    outer.moveTop(std::clamp(outer.top(), area.top(), area.top() + area.height() - outer.height()));
    properties.setGeometry(outer.marginsRemoved(margins));
}

// The widgets the GNOME theme presses with Return: lists and boxes.
bool takesReturnAsPress(QWidget* widget)
{
    if (auto* combo = qobject_cast<QComboBox*>(widget))
        return !combo->isEditable();
    // Check boxes, radio buttons and tool buttons count; push buttons keep their own answer to
    // Return.
    return qobject_cast<QAbstractButton*>(widget) && !qobject_cast<QPushButton*>(widget);
}

} // namespace

void KeepWithinScreen(QPrintDialog& dialog, const QtPrintDialogInternals::Parts& parts)
{
    if (QComboBox* printers = parts.PrinterList()) {
        // The list asks for room for 24 characters and an icon, not for its longest name.
        printers->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        printers->setMinimumContentsLength(24);
        printers->view()->setTextElideMode(Qt::ElideMiddle);
    }
    if (const QScreen* screen = dialog.screen())
        dialog.setMaximumWidth(screen->availableGeometry().width());
}

PropertiesWithinScreen::PropertiesWithinScreen(const QtPrintDialogInternals::Parts& parts) : parts_(parts)
{
    QCoreApplication::instance()->installEventFilter(this);
}

PropertiesWithinScreen::~PropertiesWithinScreen() { QCoreApplication::instance()->removeEventFilter(this); }

bool PropertiesWithinScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show && parts_.IsProperties(watched))
        fitPropertiesIntoScreen(*static_cast<QDialog*>(watched));
    return QObject::eventFilter(watched, event);
}

ReturnConfirms::ReturnConfirms(QPrintDialog& dialog) : dialog_(dialog)
{
    QCoreApplication::instance()->installEventFilter(this);
}

ReturnConfirms::~ReturnConfirms() { QCoreApplication::instance()->removeEventFilter(this); }

bool ReturnConfirms::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
        return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    // An open list is a popup, and Return there must still pick the item.
    if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) || QApplication::activePopupWidget())
        return QObject::eventFilter(watched, event);
    auto* widget = static_cast<QWidget*>(watched);
    QWidget* window = widget->window();
    // Only the print dialog and windows whose parent it is, such as Properties, are handled;
    // Return elsewhere in the program passes through.
    if (window != &dialog_ && window->parentWidget() != &dialog_)
        return QObject::eventFilter(watched, event);
    if (!takesReturnAsPress(widget))
        return QObject::eventFilter(watched, event);
    // findChildren also goes down into child dialogs, whose default buttons must not be clicked
    // for this window; hence the comparison of windows.
    for (QPushButton* button : window->findChildren<QPushButton*>())
        if (button->isDefault() && button->isVisible() && button->isEnabled() && button->window() == window) {
            // Returning true keeps the key from the focused widget, which would otherwise open or
            // toggle as well. Without a usable default button the key goes on as usual.
            button->click();
            return true;
        }
    return QObject::eventFilter(watched, event);
}
