#include "DisplayRoundTrip.h"

#include <QGuiApplication>
#include <qpa/qplatformnativeinterface.h>

#include <wayland-client.h>

// Qt 6.4 offers no round trip of its own to call (QGuiApplication::sync() sends
// none on Wayland), nor, before 6.5, its Wayland connection in public: it is
// taken from the platform's native interface (a private header), by the name
// Qt's Wayland plug-in gives it, "wl_display". The Wayland test of "Button2"
// on a compositor that refuses the copy fails when that is gone.
void DisplayRoundTrip()
{
    if (QGuiApplication::platformName() != QLatin1String("wayland"))
        return;
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    auto* display = native ? static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display")) : nullptr;
    if (display)
        wl_display_roundtrip(display);
}
