#!/usr/bin/python3
"""Types on mutter's seat as a person would, through mutter's remote-desktop
interface (org.gnome.Mutter.RemoteDesktop, on the session bus): a virtual
keyboard joins the seat while this runs, and leaves with it.

  mutter_keys.py KEYCODE...
      starts a session (prints "started"), presses and releases each evdev
      key code in turn once the program has the keyboard's focus (a line
      "ready" on standard input says so), prints "typed", and keeps the
      keyboard until standard input closes.
"""

import sys

import dbus

SERVICE = "org.gnome.Mutter.RemoteDesktop"


def main(argv):
    bus = dbus.SessionBus()
    manager = bus.get_object(SERVICE, "/org/gnome/Mutter/RemoteDesktop")
    path = manager.CreateSession(dbus_interface=SERVICE)
    session = dbus.Interface(bus.get_object(SERVICE, path), SERVICE + ".Session")
    session.Start()
    # The keyboard joins the seat a while later, by then or at its first
    # key: a Shift brings it. Keys sent before the program has the
    # keyboard's focus do not reach it.
    session.NotifyKeyboardKeycode(dbus.UInt32(42), True)
    session.NotifyKeyboardKeycode(dbus.UInt32(42), False)
    print("started", flush=True)
    # The caller says when the program has the keyboard's focus.
    if sys.stdin.readline().strip() != "ready":
        return 1
    for code in argv[1:]:
        session.NotifyKeyboardKeycode(dbus.UInt32(int(code)), True)
        session.NotifyKeyboardKeycode(dbus.UInt32(int(code)), False)
    print("typed", flush=True)
    sys.stdin.read()
    session.Stop()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
