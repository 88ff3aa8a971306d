#!/usr/bin/python3
"""The real program under Xvfb: a first start shows its window; a second launch exits with 0
within seconds and brings the hidden window back; quitting from the tray writes the window
state; after a quit with the window hidden, the next start shows it only once its page asks.

usage: dbus-run-session -- instance_session.py PROGRAM SCREENSHOT.png
"""
import json
import os
import re
import subprocess
import sys
import time

from gi.repository import Gio, GLib

from shell_xvfb import Session, descendants, expect_exit, fail
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "dispatch", "xvfb"))
from window_session import FakeWatcher, hide_into_tray, menu_item_id, spin, visible_windows  # noqa: E402


def quit_from_tray(bus, watcher, app):
    name, path = watcher.items[-1]
    menu = bus.call_sync(name, path, "org.freedesktop.DBus.Properties", "Get",
                         GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", "Menu")), None, 0, 5000, None).unpack()[0]
    quit_id = menu_item_id(bus, name, menu, "Quitter")
    bus.call_sync(name, menu, "com.canonical.dbusmenu", "Event",
                  GLib.Variant("(isvu)", (quit_id, "clicked", GLib.Variant("i", 0), 0)), None, 0, 5000, None)
    expect_exit(app, 20, "the tray's quit")


def thread_names(pid):
    names = []
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/comm" % (pid, task)) as f:
                names.append(f.read().strip())
        except OSError:
            pass
    return names


def check_cpu_drawing(program_pid):
    """Without a render node GL is software only: the web process must draw without compositor or
    GPU painting threads (comm keeps the last 15 bytes of a long thread name)."""
    if any(name.startswith("renderD") for name in (os.listdir("/dev/dri") if os.path.isdir("/dev/dri") else [])):
        return
    web = [p for p in descendants(program_pid) if open("/proc/%d/comm" % p).read().startswith("WebKitWebProces")]
    if not web:
        fail("no web process under the program")
    for pid in web:
        gpu = [n for n in thread_names(pid) if "SkiaGPU" in n or n.startswith("llvmpipe") or "Compositor" in n]
        if gpu:
            fail("the web process draws through software GL: threads %r" % sorted(set(gpu)))


def main():
    program, screenshot = sys.argv[1], sys.argv[2]
    with Session("norvel-instance-") as session:
        env = session.env
        bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        watcher = FakeWatcher(bus)
        spin(lambda: watcher.owned, 5, "the watcher's name")
        state_file = session.path("config", "fr.norvelsuite.desktop", ".window-state.json")

        first = session.start([program])
        spin(lambda: watcher.items and visible_windows(env, first.pid) or first.poll() is not None, 60,
             "the first start's window")
        if first.poll() is not None:
            fail("the program ended early with %s" % first.returncode)
        name, path = watcher.items[-1]
        props = bus.call_sync(name, path, "org.freedesktop.DBus.Properties", "GetAll",
                              GLib.Variant("(s)", ("org.kde.StatusNotifierItem",)), None, 0, 5000, None).unpack()[0]
        icon = props["IconPixmap"]
        if props["ToolTip"][2] != "NorvelSuite" or props["ItemIsMenu"] or not icon or icon[0][:2] != (32, 32) \
                or len(icon[0][2]) != 4096:
            fail("tray item properties: %r" % ({k: props[k] for k in ("ToolTip", "ItemIsMenu", "Status")},))
        # The window's mark is the page's monogram: its ground (left of the letter, ARGB) in the
        # page's brand colour, as the installed icons.
        css = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..", "src", "styles",
                           "global.css")
        with open(css, encoding="utf-8") as f:
            brand = re.search(r"--color-norvel-700:\s*#([0-9a-fA-F]{6})", f.read()).group(1)
        ground = bytes(icon[0][2][(16 * 32 + 6) * 4:(16 * 32 + 7) * 4])
        if ground != bytes.fromhex("ff" + brand):
            fail("the tray icon's ground is %s, not the page's #%s" % (ground.hex(), brand))
        time.sleep(1.5)  # the page paints
        subprocess.run(["import", "-window", "root", screenshot], env=env, check=True)
        check_cpu_drawing(first.pid)

        # Hidden into the tray (the page's boot done, so that only the hand-over can show it
        # again), then a second launch brings it back and leaves at once.
        hide_into_tray(session.display, env, first.pid, visible_windows(env, first.pid)[0])
        # A second process's start-up can take many seconds on a loaded machine; how fast the
        # hand-over is belongs to a benchmark, not here.
        second = session.start([program, "--minimise", "un argument"])
        expect_exit(second, 60, "the second launch")
        spin(lambda: visible_windows(env, first.pid), 60, "the second launch to bring the window back")
        if first.poll() is not None:
            fail("the first instance ended")

        # Quit while hidden: the state says so, and the next start waits for the page.
        hide_into_tray(session.display, env, first.pid, visible_windows(env, first.pid)[0])
        quit_from_tray(bus, watcher, first)
        with open(state_file) as f:
            saved = json.load(f)["main"]
        if list(saved) != ["width", "height", "x", "y", "prev_x", "prev_y", "maximized", "visible", "decorated",
                           "fullscreen"] or saved["visible"] or saved["width"] != 1360:
            fail("window state written: %r" % (saved,))

        watcher.items.clear()
        again = session.start([program])
        spin(lambda: watcher.items or again.poll() is not None, 60, "the restart's tray item")
        spin(lambda: visible_windows(env, again.pid) or again.poll() is not None, 60, "the page to show the window")
        if again.poll() is not None:
            fail("the restart ended with %s" % again.returncode)
        quit_from_tray(bus, watcher, again)
        print("PASS: first start shown, second launch handed over and exited 0, state written, restart shown by its page",
              flush=True)


if __name__ == "__main__":
    main()
