#!/usr/bin/python3
"""The real program under Xvfb, inside its own session bus: closing the window hides it into the
tray and the process stays; the tray host's activation brings it back; the tray menu's "Quitter"
ends it with code 0 and the window state written. Without a tray host, closing ends the program.

usage: dbus-run-session -- window_session.py PROGRAM (tray|no-tray)
"""
import ctypes
import os
import subprocess
import sys
import time

from gi.repository import Gio, GLib

from session import Session, expect_exit, fail, wait_for

WATCHER_XML = """<node><interface name="org.kde.StatusNotifierWatcher">
<method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
<method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
<property name="RegisteredStatusNotifierItems" type="as" access="read"/>
<property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
<property name="ProtocolVersion" type="i" access="read"/>
<signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
</interface></node>"""


def spin(until, timeout, what):
    """Waits while the bus's main context runs (the fake watcher answers from it)."""
    context = GLib.MainContext.default()

    def drain():
        while context.iteration(False):
            pass
    return wait_for(until, timeout, what, drain)


class FakeWatcher:
    """A tray host: records the item that registers."""

    def __init__(self, bus):
        self.items = []  # (bus name, object path)
        node = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML)
        self.owned = False
        bus.register_object("/StatusNotifierWatcher", node.interfaces[0], self.on_call, self.on_get, None)
        Gio.bus_own_name_on_connection(bus, "org.kde.StatusNotifierWatcher", 0,
                                       lambda *_: setattr(self, "owned", True), None)

    def on_call(self, conn, sender, path, iface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            service = params.unpack()[0]
            if service.startswith("/"):
                self.items.append((sender, service))
            else:
                self.items.append((service, "/StatusNotifierItem"))
        invocation.return_value(None)

    def on_get(self, conn, sender, path, iface, prop):
        return {"RegisteredStatusNotifierItems": GLib.Variant("as", [i[0] for i in self.items]),
                "IsStatusNotifierHostRegistered": GLib.Variant("b", True),
                "ProtocolVersion": GLib.Variant("i", 0)}[prop]


class X:
    """Just enough Xlib to ask a window to close, the way a window manager does."""

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 24)]

    def __init__(self, display):
        self.lib = ctypes.cdll.LoadLibrary("libX11.so.6")
        self.lib.XOpenDisplay.restype = ctypes.c_void_p
        self.lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.lib.XInternAtom.restype = ctypes.c_ulong
        self.lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        self.lib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
        self.lib.XFlush.argtypes = [ctypes.c_void_p]
        self.dpy = self.lib.XOpenDisplay(display.encode())
        if not self.dpy:
            fail("cannot open the X display")

    def close_window(self, window):
        event = X.ClientMessage()
        event.type = 33  # ClientMessage
        event.window = window
        event.message_type = self.lib.XInternAtom(self.dpy, b"WM_PROTOCOLS", 0)
        event.format = 32
        event.data[0] = self.lib.XInternAtom(self.dpy, b"WM_DELETE_WINDOW", 0)
        self.lib.XSendEvent(self.dpy, window, 0, 0, ctypes.byref(event))
        self.lib.XFlush(self.dpy)


def visible_windows(env, pid):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], env=env,
                           capture_output=True, text=True)
    return [int(w) for w in found.stdout.split()]


def hide_into_tray(display, env, pid, window, settle=4):
    """Closes the window until it stays hidden. The window shows before the page has booted, and
    a boot that a loaded machine ends after the close shows it again (ready_to_show): the close is
    sent again while the window comes back."""
    deadline = time.monotonic() + 90
    while time.monotonic() < deadline:
        X(display).close_window(window)
        # The bus's main context keeps running: the fake watcher answers from it.
        until = time.monotonic() + 10
        spin(lambda: time.monotonic() > until or not visible_windows(env, pid), 20, "the close")
        until = time.monotonic() + settle
        spin(lambda: time.monotonic() > until, 20, "the page to settle")
        if not visible_windows(env, pid):
            return
    fail("timed out waiting for the window to stay hidden in the tray")


def menu_item_id(bus, name, menu_path, label):
    layout = bus.call_sync(name, menu_path, "com.canonical.dbusmenu", "GetLayout",
                           GLib.Variant("(iias)", (0, -1, [])), None, 0, 5000, None).unpack()[1]
    stack = [layout]
    while stack:
        item_id, props, children = stack.pop()
        if props.get("label") == label:
            return item_id
        stack.extend(children)
    fail("no menu item labelled " + label)


def main():
    program, scenario = sys.argv[1], sys.argv[2]
    with Session("norvel-xvfb-") as session:
        env = session.env
        bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        watcher = None
        if scenario == "tray":
            watcher = FakeWatcher(bus)
            spin(lambda: watcher.owned, 5, "the watcher's name")

        app = session.start([program])
        if watcher:
            spin(lambda: watcher.items or app.poll() is not None, 60, "the tray item")
        spin(lambda: visible_windows(env, app.pid) or app.poll() is not None, 60, "the window")
        if app.poll() is not None:
            fail("the program ended early with %s" % app.returncode)
        windows = visible_windows(env, app.pid)
        state_file = session.path("config", "fr.norvelsuite.desktop", ".window-state.json")

        if scenario == "no-tray":
            time.sleep(1)  # let the page settle before the close
            X(session.display).close_window(windows[0])
            expect_exit(app, 20, "closing without a tray host")
            if not os.path.exists(state_file):
                fail("no window state written")
            print("PASS: without a tray host the close ended the program with 0", flush=True)
            return

        hide_into_tray(session.display, env, app.pid, windows[0])
        if app.poll() is not None:
            fail("closing the window ended the program (%s)" % app.returncode)
        name, path = watcher.items[0]
        bus.call_sync(name, path, "org.kde.StatusNotifierItem", "Activate", GLib.Variant("(ii)", (0, 0)),
                      None, 0, 5000, None)
        spin(lambda: visible_windows(env, app.pid), 10, "the window to come back on Activate")

        menu_path = bus.call_sync(name, path, "org.freedesktop.DBus.Properties", "Get",
                                  GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", "Menu")),
                                  None, 0, 5000, None).unpack()[0]
        quit_id = menu_item_id(bus, name, menu_path, "Quitter")
        bus.call_sync(name, menu_path, "com.canonical.dbusmenu", "Event",
                      GLib.Variant("(isvu)", (quit_id, "clicked", GLib.Variant("i", 0), 0)), None, 0, 5000, None)
        expect_exit(app, 20, "the tray's quit")
        if not os.path.exists(state_file):
            fail("no window state written")
        print("PASS: close hid the window, Activate showed it, Quitter ended with 0", flush=True)


if __name__ == "__main__":
    main()
