#!/usr/bin/python3
"""A real drag and drop under Xvfb: a small GTK window offers a file as text/uri-list, xdotool
drags it onto the program's window, and the page (driven by WebKitWebDriver) sees the drop with
the file's path and can describe the file at once, since the native side registered it first.

usage: dbus-run-session -- drop_session.py PROGRAM
"""
import os
import sys
import time

from session import Session, drive, fail, wait_for, xdotool

SOURCE = r'''
import sys
import gi
gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk
path = sys.argv[1]
win = Gtk.Window(title="drop-source")
win.set_default_size(120, 80)
win.move(0, 0)
box = Gtk.EventBox()
box.add(Gtk.Label(label="fichier"))
box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY)
box.drag_source_add_uri_targets()
box.connect("drag-data-get", lambda w, ctx, data, info, t: data.set_uris([GLib.filename_to_uri(path)]))
win.add(box)
win.connect("destroy", Gtk.main_quit)
win.show_all()
Gtk.main()
'''

LISTEN = """
window.__drops = [];
window.addEventListener("norvel-shell:event", (e) => {
  if (e.detail && e.detail.event === "shell://drag-drop") window.__drops.push(e.detail.payload.paths);
});
return true;
"""

def window_center(env, name):
    found = xdotool(env, "search", "--onlyvisible", "--name", name).split()
    if not found:
        return None
    geometry = xdotool(env, "getwindowgeometry", "--shell", found[0])
    values = dict(line.split("=", 1) for line in geometry.split() if "=" in line)
    return int(values["X"]) + int(values["WIDTH"]) // 2, int(values["Y"]) + int(values["HEIGHT"]) // 2


def main():
    program = sys.argv[1]
    with Session("norvel-drop-") as session:
        env = session.env
        dropped = session.path("rapport trimestriel é.txt")
        with open(dropped, "w") as f:
            f.write("douze octets")

        driver = drive(session, program)
        try:
            driver.execute(LISTEN)

            session.start(["/usr/bin/python3", "-c", SOURCE, dropped])
            start = wait_for(lambda: window_center(env, "drop-source"), 20, "the source window")
            target = wait_for(lambda: window_center(env, "NorvelSuite"), 20, "the program's window")
            xdotool(env, "mousemove", str(start[0]), str(start[1]))
            time.sleep(0.3)
            xdotool(env, "mousedown", "1")
            for step in range(1, 21):
                x = start[0] + (target[0] - start[0]) * step // 20
                y = start[1] + (target[1] - start[1]) * step // 20
                xdotool(env, "mousemove", str(x), str(y))
                time.sleep(0.05)
            time.sleep(0.3)
            xdotool(env, "mouseup", "1")

            drops = wait_for(lambda: driver.execute("return window.__drops"), 20, "the drop to reach the page")
            if drops != [[dropped]]:
                fail("the page saw %r" % (drops,))
            described = driver.invoke("file_info_for_upload", {"path": dropped})
            if described.get("value", {}).get("name") != os.path.basename(dropped) or described["value"]["size"] != 12:
                fail("the dropped file could not be described: %r" % (described,))
            print("PASS: the drop reached the page with its path and the file was described", flush=True)
        finally:
            driver.stop()


if __name__ == "__main__":
    main()
