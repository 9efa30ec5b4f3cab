#include "DisplayRoundTrip.h"

#include <QGuiApplication>

#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
#if QT_CONFIG(wayland)
#define REPORTPRINT_WAYLAND_ROUND_TRIP 1
#include <wayland-client.h>
#endif
#endif

// QGuiApplication::sync() sends no round trip on Wayland, and only Qt 6.5 and
// later name their Wayland connection in public (QWaylandApplication). With
// Qt 6.4 (Debian 12) this returns at once; a copy the compositor refuses there
// is told by TClipboard from what the program has heard (no input yet).
void DisplayRoundTrip()
{
#ifdef REPORTPRINT_WAYLAND_ROUND_TRIP
    auto* application = qGuiApp;
    auto* wayland = application ? application->nativeInterface<QNativeInterface::QWaylandApplication>() : nullptr;
    if (wayland && wayland->display())
        wl_display_roundtrip(wayland->display());
#endif
}
