#!/usr/bin/python3
# Answers for the DNS-SD service (org.freedesktop.Avahi) on a private D-Bus bus.
# ippeveprinter registers its printer with DNS-SD when it starts and aborts when
# no such service answers. By default this accepts the registrations and
# announces nothing: the try-out printer is reached by its address.
# With --announce it answers browsing and resolving as a network's DNS-SD does,
# with the services registered on this bus, so that libcups and the scheduler
# find a printer nobody added a queue for; nothing leaves the bus. A service is
# announced from its registration's commit until its group is freed or reset,
# or its registrant leaves the bus (as avahi-daemon withdraws it).
# Prints "ready" once it owns the name; ends on SIGTERM.
#   dns-sd-standin.py [--announce]   (DBUS_SYSTEM_BUS_ADDRESS names the bus)
import signal
import sys

import dbus
import dbus.lowlevel
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

SERVER = "org.freedesktop.Avahi.Server"
GROUP = "org.freedesktop.Avahi.EntryGroup"
SERVICE_BROWSER = "org.freedesktop.Avahi.ServiceBrowser"
RECORD_BROWSER = "org.freedesktop.Avahi.RecordBrowser"
SERVICE_RESOLVER = "org.freedesktop.Avahi.ServiceResolver"
RUNNING = 2  # AVAHI_SERVER_RUNNING
API_VERSION = 0x0201  # what libavahi-client 0.8 checks for
NETWORK_INTERFACE = 2  # an interface of the machine's, not the loopback: a network's answer
PROTO_INET = 0
DNS_CLASS_IN = 1
DNS_TYPE_TXT = 16
DOMAIN = "local"
ANSWER_DELAY_MS = 200


def unescape(name):
    """A DNS name as avahi escapes it ("Office\\032Printer") in plain text."""
    out, i = bytearray(), 0
    raw = name.encode()
    while i < len(raw):
        if raw[i] == 0x5C and len(raw[i + 1 : i + 4]) == 3 and raw[i + 1 : i + 4].isdigit():
            out.append(int(raw[i + 1 : i + 4]))
            i += 4
        elif raw[i] == 0x5C and i + 1 < len(raw):
            out.append(raw[i + 1])
            i += 2
        else:
            out.append(raw[i])
            i += 1
    return out.decode(errors="replace")


class Service:
    def __init__(self, name, type_, port, txt):
        self.name, self.type, self.port = name, type_, port
        self.txt = [bytes(bytearray(entry)) for entry in txt]

    def full_name(self):
        return "%s.%s.%s" % (self.name, self.type, DOMAIN)


class Announcements:
    """What the network says now: the committed groups' services."""

    def __init__(self, announce):
        self.announce = announce
        self.groups = set()

    def services(self):
        if not self.announce:
            return []
        return [s for g in self.groups if g.state == 2 for s in g.services]


class EntryGroup(dbus.service.Object):
    def __init__(self, bus, path, owner, announcements):
        super().__init__(bus, path)
        self.state = 0  # uncommitted
        self.services = []
        self.pending = []
        self.owner = owner
        self.announcements = announcements
        announcements.groups.add(self)

    @dbus.service.method(GROUP, in_signature="iiussssqaay")
    def AddService(self, interface, protocol, flags, name, type_, domain, host, port, txt):
        self.pending.append(Service(str(name), str(type_), int(port), txt))

    @dbus.service.method(GROUP, in_signature="iiussss")
    def AddServiceSubtype(self, interface, protocol, flags, name, type_, domain, subtype):
        pass

    @dbus.service.method(GROUP, in_signature="iiusssaay")
    def UpdateServiceTxt(self, interface, protocol, flags, name, type_, domain, txt):
        for service in self.pending + self.services:
            if service.name == name and service.type == type_:
                service.txt = [bytes(bytearray(entry)) for entry in txt]

    @dbus.service.method(GROUP)
    def Commit(self):
        self.services, self.pending = self.services + self.pending, []
        print("registered: %s" % ", ".join(s.full_name() for s in self.services), flush=True)
        self.state = 2  # established
        self.StateChanged(self.state, "")

    @dbus.service.method(GROUP)
    def Reset(self):
        self.state = 0
        self.services, self.pending = [], []

    @dbus.service.method(GROUP, out_signature="b")
    def IsEmpty(self):
        return not (self.services or self.pending)

    @dbus.service.method(GROUP, out_signature="i")
    def GetState(self):
        return self.state

    @dbus.service.method(GROUP)
    def Free(self):
        self.withdraw()

    def withdraw(self):
        self.announcements.groups.discard(self)
        try:
            self.remove_from_connection()
        except LookupError:
            pass

    @dbus.service.signal(GROUP, signature="is")
    def StateChanged(self, state, error):
        pass


class Browser(dbus.service.Object):
    """Answers once with what is announced, then says that is all for now.
    Its signals go to the client that asked alone, as avahi-daemon sends
    them: libavahi-client sets no match rule for them."""

    INTERFACE = ""

    def __init__(self, bus, path, answer, client):
        super().__init__(bus, path)
        self.bus = bus
        self.path = path
        self.answer = answer
        self.client = client
        self.started = False

    def tell(self, member, signature="", *args):
        message = dbus.lowlevel.SignalMessage(self.path, self.INTERFACE, member)
        message.set_destination(self.client)
        if signature:
            message.append(*args, signature=signature)
        self.bus.send_message(message)

    def start(self):
        if not self.started:
            self.started = True
            # After the reply that names this object has reached the client,
            # and as late as a network's answer comes: the first question is
            # sent 20 to 120 ms after it is asked for, and a responder waits
            # 20 to 120 ms before it answers one about a shared record.
            GLib.timeout_add(ANSWER_DELAY_MS, self.answer_now)

    def answer_now(self):
        try:
            self.answer(self)
        except LookupError:
            pass  # freed meanwhile
        return False

    def free(self):
        try:
            self.remove_from_connection()
        except LookupError:
            pass


def browser_kind(interface):
    """A kind of Browser whose methods (Start, Free) are those of interface."""

    class Kind(Browser):
        INTERFACE = interface

        @dbus.service.method(interface)
        def Start(self):
            self.start()

        @dbus.service.method(interface)
        def Free(self):
            self.free()

    return Kind


ServiceBrowser = browser_kind(SERVICE_BROWSER)
RecordBrowser = browser_kind(RECORD_BROWSER)
ServiceResolver = browser_kind(SERVICE_RESOLVER)


class Server(dbus.service.Object):
    def __init__(self, bus, announcements):
        super().__init__(bus, "/")
        self.bus = bus
        self.announcements = announcements
        self.objects = 0
        # A registrant that leaves the bus takes its services with it.
        bus.add_signal_receiver(
            self.owner_changed, "NameOwnerChanged", "org.freedesktop.DBus", "org.freedesktop.DBus"
        )

    def owner_changed(self, name, old, new):
        if old and not new:
            for group in [g for g in self.announcements.groups if g.owner == name]:
                group.withdraw()

    def next_path(self, kind):
        self.objects += 1
        return "/Client1/%s%d" % (kind, self.objects)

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
        return DOMAIN

    @dbus.service.method(SERVER, out_signature="s")
    def GetHostNameFqdn(self):
        return "localhost.local"

    @dbus.service.method(SERVER, out_signature="u")
    def GetLocalServiceCookie(self):
        return 1

    @dbus.service.method(SERVER, out_signature="o", sender_keyword="sender")
    def EntryGroupNew(self, sender=None):
        path = self.next_path("EntryGroup")
        EntryGroup(self.bus, path, sender, self.announcements)
        return dbus.ObjectPath(path)

    # Browsers and resolvers: the *New calls start at once, the *Prepare ones
    # (newer clients) on Start.
    def service_browser(self, type_, start, client):
        def answer(browser):
            for s in self.announcements.services():
                if s.type == type_:
                    browser.tell("ItemNew", "iisssu", NETWORK_INTERFACE, PROTO_INET, s.name, s.type, DOMAIN, 0)
            browser.tell("CacheExhausted")
            browser.tell("AllForNow")

        return self.made(ServiceBrowser, "ServiceBrowser", answer, start, client)

    def record_browser(self, name, clazz, type_, start, client):
        def answer(browser):
            for s in self.announcements.services():
                if clazz == DNS_CLASS_IN and type_ == DNS_TYPE_TXT and unescape(name) == s.full_name():
                    rdata = b"".join(bytes([len(entry)]) + entry for entry in s.txt) or b"\0"
                    browser.tell(
                        "ItemNew", "iisqqayu", NETWORK_INTERFACE, PROTO_INET, name, clazz, type_, dbus.ByteArray(rdata), 0
                    )
            browser.tell("CacheExhausted")
            browser.tell("AllForNow")

        return self.made(RecordBrowser, "RecordBrowser", answer, start, client)

    def service_resolver(self, name, type_, start, client):
        def answer(resolver):
            for s in self.announcements.services():
                if s.name == name and s.type == type_:
                    txt = dbus.Array([dbus.ByteArray(entry) for entry in s.txt], signature="ay")
                    resolver.tell(
                        "Found", "iissssisqaayu", NETWORK_INTERFACE, PROTO_INET, s.name, s.type, DOMAIN, "localhost",
                        PROTO_INET, "127.0.0.1", s.port, txt, 0,
                    )
                    return
            resolver.tell("Failure", "s", "Timeout reached")

        return self.made(ServiceResolver, "ServiceResolver", answer, start, client)

    def made(self, kind, label, answer, start, client):
        path = self.next_path(label)
        print("%s for %s: %s" % (label, client, ", ".join(s.full_name() for s in self.announcements.services())), flush=True)
        made = kind(self.bus, path, answer, client)
        if start:
            made.start()
        return dbus.ObjectPath(path)

    @dbus.service.method(SERVER, in_signature="iissu", out_signature="o", sender_keyword="sender")
    def ServiceBrowserNew(self, interface, protocol, type_, domain, flags, sender=None):
        return self.service_browser(str(type_), True, sender)

    @dbus.service.method(SERVER, in_signature="iissu", out_signature="o", sender_keyword="sender")
    def ServiceBrowserPrepare(self, interface, protocol, type_, domain, flags, sender=None):
        return self.service_browser(str(type_), False, sender)

    @dbus.service.method(SERVER, in_signature="iisqqu", out_signature="o", sender_keyword="sender")
    def RecordBrowserNew(self, interface, protocol, name, clazz, type_, flags, sender=None):
        return self.record_browser(str(name), int(clazz), int(type_), True, sender)

    @dbus.service.method(SERVER, in_signature="iisqqu", out_signature="o", sender_keyword="sender")
    def RecordBrowserPrepare(self, interface, protocol, name, clazz, type_, flags, sender=None):
        return self.record_browser(str(name), int(clazz), int(type_), False, sender)

    @dbus.service.method(SERVER, in_signature="iisssiu", out_signature="o", sender_keyword="sender")
    def ServiceResolverNew(self, interface, protocol, name, type_, domain, aprotocol, flags, sender=None):
        return self.service_resolver(str(name), str(type_), True, sender)

    @dbus.service.method(SERVER, in_signature="iisssiu", out_signature="o", sender_keyword="sender")
    def ServiceResolverPrepare(self, interface, protocol, name, type_, domain, aprotocol, flags, sender=None):
        return self.service_resolver(str(name), str(type_), False, sender)


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SystemBus()
    Server(bus, Announcements("--announce" in sys.argv[1:]))
    name = dbus.service.BusName("org.freedesktop.Avahi", bus, do_not_queue=True)
    loop = GLib.MainLoop()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
    print("ready", flush=True)
    loop.run()
    del name


if __name__ == "__main__":
    sys.exit(main())
