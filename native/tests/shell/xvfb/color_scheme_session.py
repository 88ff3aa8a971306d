#!/usr/bin/python3
"""The desktop's dark style, as the settings portal publishes it (org.freedesktop.appearance
color-scheme), reaches the page as its prefers-color-scheme, at start and when it changes while
the program runs: a stand-in portal on the test's own bus, the real program under Xvfb through
WebKitWebDriver.

usage: dbus-run-session -- color_scheme_session.py PROGRAM
"""
import sys
import threading

from gi.repository import Gio, GLib

from shell_xvfb import Session, drive, wait_for

PORTAL_XML = """
<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="Read"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
    <method name="ReadOne"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
    <signal name="SettingChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
    <property name="version" type="u" access="read"/>
  </interface>
</node>
"""
PATH = "/org/freedesktop/portal/desktop"


class FakePortal:
    """The settings portal, answering from its own thread while the test waits on the driver."""

    def __init__(self, scheme):
        self.scheme = scheme
        self.owned = threading.Event()
        self.bus = None
        threading.Thread(target=self.serve, daemon=True).start()
        if not self.owned.wait(30):
            raise SystemExit("FAIL: the stand-in portal did not get its name")

    def serve(self):
        context = GLib.MainContext()
        context.push_thread_default()
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        node = Gio.DBusNodeInfo.new_for_xml(PORTAL_XML)
        self.bus.register_object(PATH, node.interfaces[0], self.on_call, self.on_get, None)
        Gio.bus_own_name_on_connection(self.bus, "org.freedesktop.portal.Desktop", 0,
                                       lambda *_: self.owned.set(), None)
        GLib.MainLoop(context).run()

    def on_call(self, conn, sender, path, iface, method, params, invocation):
        space, key = params.unpack()
        if (space, key) != ("org.freedesktop.appearance", "color-scheme"):
            invocation.return_dbus_error("org.freedesktop.portal.Error.NotFound", "Requested setting not found")
            return
        value = GLib.Variant("u", self.scheme)
        # Read, the older form, wraps the value in a second variant; ReadOne does not.
        invocation.return_value(GLib.Variant("(v)", (GLib.Variant("v", value) if method == "Read" else value,)))

    def on_get(self, conn, sender, path, iface, prop):
        return GLib.Variant("u", 2)

    def change(self, scheme):
        self.scheme = scheme
        self.bus.emit_signal(None, PATH, "org.freedesktop.portal.Settings", "SettingChanged",
                             GLib.Variant("(ssv)", ("org.freedesktop.appearance", "color-scheme", GLib.Variant("u", scheme))))


DARK = "return window.matchMedia('(prefers-color-scheme: dark)').matches"


def main():
    program = sys.argv[1]
    portal = FakePortal(1)  # dark, before the program starts
    with Session("norvel-scheme-") as session:
        # A light GTK theme: the dark the page sees can come from the portal only.
        session.env["GTK_THEME"] = "Adwaita"
        driver = drive(session, program)
        wait_for(lambda: driver.execute(DARK) is True, 60, "the page to see the portal's dark at start")
        # Changes while running, both ways; "no preference" leaves the light theme's own choice.
        for scheme, dark, what in ((2, False, "light"), (1, True, "dark again"), (0, False, "no preference")):
            portal.change(scheme)
            wait_for(lambda: driver.execute(DARK) is dark, 60, "the page to follow the portal's %s" % what)
    print("PASS: the page follows the portal's colour scheme")


if __name__ == "__main__":
    main()
