/*
 * Routes each click to OnClick through HandleCommand, so a handler's exception does not pass into
 * Qt.
 */
#include "TButton.h"

#include "TApplication.h"

TButton::TButton(QWidget* parent) : QPushButton(parent)
{
    connect(this, &QPushButton::clicked, this, [this] {
        if (OnClick)
            Application->HandleCommand([this] { OnClick(this); });
    });
}
