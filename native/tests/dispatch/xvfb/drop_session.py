#!/usr/bin/python3
"""A real drag and drop under Xvfb: a small GTK window offers a file as text/uri-list, xdotool
drags it onto the program's window, and the page (driven by WebKitWebDriver) sees the drop with
the file's path and can describe the file at once, since the native side registered it first.

usage: dbus-run-session -- drop_session.py PROGRAM
"""
import json
import os
import socket
import subprocess
import sys
import time
import urllib.request

from session import Session, fail, wait_for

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

DESCRIBE = """
const done = arguments[arguments.length - 1];
const path = arguments[0];
window.dispatchEvent(new CustomEvent("norvel-shell:channel", { detail: (channel) => {
  channel.invoke("file_info_for_upload", { path }).then((info) => done({ info }), (error) => done({ error: String(error) }));
}}));
"""


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Driver:
    def __init__(self, port):
        self.base = "http://127.0.0.1:%d" % port
        self.session = None

    def request(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(req, timeout=60) as answer:
            return json.loads(answer.read() or b"null")

    def start(self, program):
        caps = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {"binary": program,
                                                                             "args": ["--automation"]}}}}
        self.session = self.request("POST", "/session", caps)["value"]["sessionId"]

    def execute(self, script, args=(), asynchronous=False):
        kind = "async" if asynchronous else "sync"
        return self.request("POST", "/session/%s/execute/%s" % (self.session, kind),
                            {"script": script, "args": list(args)})["value"]

    def stop(self):
        if self.session:
            try:
                self.request("DELETE", "/session/" + self.session)
            except OSError:
                pass


def xdotool(env, *args):
    return subprocess.run(["xdotool", *args], env=env, capture_output=True, text=True).stdout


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
        os.environ.update(env)

        port = free_port()
        session.start(["WebKitWebDriver", "--port=%d" % port], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        driver = Driver(port)

        def driver_up():
            try:
                driver.request("GET", "/status")
                return True
            except OSError:
                return False
        wait_for(driver_up, 20, "the WebDriver")
        try:
            driver.start(program)
            wait_for(lambda: driver.execute("return document.readyState === 'complete'"), 30, "the page")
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
            described = driver.execute(DESCRIBE, [dropped], asynchronous=True)
            if described.get("info", {}).get("name") != os.path.basename(dropped) or described["info"]["size"] != 12:
                fail("the dropped file could not be described: %r" % (described,))
            print("PASS: the drop reached the page with its path and the file was described", flush=True)
        finally:
            driver.stop()


if __name__ == "__main__":
    main()
