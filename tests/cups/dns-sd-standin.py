#!/usr/bin/python3
# Answers for the DNS-SD service (org.freedesktop.Avahi) on a private D-Bus bus.
# ippeveprinter registers its printer with DNS-SD when it starts and aborts when
# no such service answers; the try-out printer is reached by its address, so
# this accepts the registrations and announces nothing on any network.
# Prints "ready" once it owns the name; ends on SIGTERM.
#   dns-sd-standin.py        (DBUS_SYSTEM_BUS_ADDRESS names the bus)
import signal
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

SERVER = "org.freedesktop.Avahi.Server"
GROUP = "org.freedesktop.Avahi.EntryGroup"
RUNNING = 2  # AVAHI_SERVER_RUNNING
API_VERSION = 0x0201  # what libavahi-client 0.8 checks for


class EntryGroup(dbus.service.Object):
    def __init__(self, bus, path):
        super().__init__(bus, path)
        self.state = 0  # uncommitted

    @dbus.service.method(GROUP, in_signature="iiussssqaay")
    def AddService(self, interface, protocol, flags, name, type_, domain, host, port, txt):
        pass

    @dbus.service.method(GROUP, in_signature="iiussss")
    def AddServiceSubtype(self, interface, protocol, flags, name, type_, domain, subtype):
        pass

    @dbus.service.method(GROUP, in_signature="iiusssaay")
    def UpdateServiceTxt(self, interface, protocol, flags, name, type_, domain, txt):
        pass

    @dbus.service.method(GROUP)
    def Commit(self):
        self.state = 2  # established
        self.StateChanged(self.state, "")

    @dbus.service.method(GROUP)
    def Reset(self):
        self.state = 0

    @dbus.service.method(GROUP, out_signature="b")
    def IsEmpty(self):
        return True

    @dbus.service.method(GROUP, out_signature="i")
    def GetState(self):
        return self.state

    @dbus.service.method(GROUP)
    def Free(self):
        self.remove_from_connection()

    @dbus.service.signal(GROUP, signature="is")
    def StateChanged(self, state, error):
        pass


class Server(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/")
        self.bus = bus
        self.groups = 0

    @dbus.service.method(SERVER, out_signature="u")
    def GetAPIVersion(self):
        return API_VERSION

    @dbus.service.method(SERVER, out_signature="i")
    def GetState(self):
        return RUNNING

    @dbus.service.method(SERVER, out_signature="s")
    def GetVersionString(self):
        return "avahi 0.8"

    @dbus.service.method(SERVER, out_signature="s")
    def GetHostName(self):
        return "localhost"

    @dbus.service.method(SERVER, out_signature="s")
    def GetDomainName(self):
        return "local"

    @dbus.service.method(SERVER, out_signature="s")
    def GetHostNameFqdn(self):
        return "localhost.local"

    @dbus.service.method(SERVER, out_signature="u")
    def GetLocalServiceCookie(self):
        return 1

    @dbus.service.method(SERVER, out_signature="o")
    def EntryGroupNew(self):
        self.groups += 1
        path = "/Client1/EntryGroup%d" % self.groups
        EntryGroup(self.bus, path)
        return dbus.ObjectPath(path)


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SystemBus()
    Server(bus)
    name = dbus.service.BusName("org.freedesktop.Avahi", bus, do_not_queue=True)
    loop = GLib.MainLoop()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
    print("ready", flush=True)
    loop.run()
    del name


if __name__ == "__main__":
    sys.exit(main())
