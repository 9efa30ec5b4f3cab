/*
 * Sends plain Return and Enter through click(), so keys and mouse reach HandleCommand by one
 * connection.
 */
#include "TButton.h"

#include "TApplication.h"

#include <QKeyEvent>

TButton::TButton(QWidget* parent) : QPushButton(parent)
{
    connect(this, &QPushButton::clicked, this, [this] {
        if (OnClick)
            Application->HandleCommand([this] { OnClick(this); });
    });
}

void TButton::keyPressEvent(QKeyEvent* event)
{
    // The keypad's Enter carries KeypadModifier, so that bit is masked out.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        // A held key repeats; one press is one command.
        if (!event->isAutoRepeat())
            click();
        // Ignored repeats are accepted too, lest they propagate to the parent.
        event->accept();
        return;
    }
    QPushButton::keyPressEvent(event);
}
