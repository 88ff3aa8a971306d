#!/usr/bin/python3
"""A stand-in for the desktop notification service on the session bus: records each Notify call
(application name, summary, body, hints) as one JSON line of LOG. Usage: fake_notifications.py LOG"""
import json
import sys

from gi.repository import Gio, GLib

XML = """<node><interface name="org.freedesktop.Notifications">
<method name="Notify"><arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
<arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
<arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/></method>
<method name="GetCapabilities"><arg type="as" direction="out"/></method>
<method name="GetServerInformation"><arg type="s" direction="out"/><arg type="s" direction="out"/>
<arg type="s" direction="out"/><arg type="s" direction="out"/></method>
<method name="CloseNotification"><arg type="u" direction="in"/></method>
</interface></node>"""
log = open(sys.argv[1], "a", buffering=1)
counter = [0]


def on_call(conn, sender, path, iface, method, params, inv):
    if method == "Notify":
        app, _, _, summary, body, _, hints, _ = params.unpack()
        counter[0] += 1
        log.write(json.dumps({"app": app, "summary": summary, "body": body, "hints": hints}) + "\n")
        inv.return_value(GLib.Variant("(u)", (counter[0],)))
    elif method == "GetCapabilities":
        inv.return_value(GLib.Variant("(as)", (["body"],)))
    elif method == "GetServerInformation":
        inv.return_value(GLib.Variant("(ssss)", ("fake", "norvel-tests", "1", "1.2")))
    else:
        inv.return_value(None)


node = Gio.DBusNodeInfo.new_for_xml(XML)
Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.Notifications", 0,
                 lambda c, n: c.register_object("/org/freedesktop/Notifications", node.interfaces[0], on_call, None, None),
                 None, None)
GLib.MainLoop().run()
