#pragma once

// Chooses the toolkit's window system for this session before the toolkit
// starts. In a GNOME session on Wayland that also offers X11 (XWayland), the
// program runs as an X11 client, so that GNOME draws its title bars as on its
// other windows (on Wayland GNOME draws none and Qt draws its own, unlike any
// other window there). Every other session keeps Qt's own choice, and a
// QT_QPA_PLATFORM the user set always wins.
void ChooseDisplayPlatform();
