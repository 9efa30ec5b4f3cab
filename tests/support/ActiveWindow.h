#pragma once

// Makes a window the application's active one at once, or none (nullptr), as
// the tests need on the offscreen platform, which activates nothing itself.
// QApplication::setActiveWindow is deprecated from Qt 6.5 on; its
// replacement, QWidget::activateWindow, only asks the platform and cannot
// leave no window active, so the tests keep the call, with its warning
// silenced here alone.

#include <QApplication>

class QWidget;

inline void makeActiveWindow(QWidget* window)
{
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    QApplication::setActiveWindow(window);
    QT_WARNING_POP
}
