/*
 * The choice is made by writing QT_QPA_PLATFORM into the process's own environment, where Qt reads
 * it at start.
 */
#include "DisplayPlatform.h"

#include <QByteArray>
#include <QList>

namespace {

// XDG_CURRENT_DESKTOP is a colon-separated list ("ubuntu:GNOME", "GNOME-Classic:GNOME").
bool inGnome()
{
    const QList<QByteArray> desktops = qgetenv("XDG_CURRENT_DESKTOP").split(':');
    for (const QByteArray& desktop : desktops)
        if (desktop.compare("GNOME", Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

void ChooseDisplayPlatform()
{
    // Set but empty still counts as set here, whereas an empty display variable below counts as
    // absent.
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        return;
    if (inGnome() && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
}
