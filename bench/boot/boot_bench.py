#!/usr/bin/python3
"""From exec to the sign-in screen drawn in the real window, against the floor program of the
startup benchmark showing the same embedded page (its stand-in channel answers every command
with null, so that page also boots to the sign-in screen). Paired and interleaved under one
private Xvfb, on the session bus of a private unlocked keyring.

The screen counts as drawn when the sign-in button's accent shows in the window: a run of
accent pixels down a column left of the window's centre, where the waiting screen has none.

usage: with-keyring.sh boot_bench.py PROGRAM FLOOR
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "startup"))
from webview_bench import descendants, start_x  # noqa: E402

RUNS = 7
WIDTH, HEIGHT = 1360, 860
ACCENT = (0x99, 0x21, 0x1F)
# The button spans 286 px around the centre; its label never reaches 120 px from it.
PROBE_X = WIDTH // 2 - 120


def window_of(env, pid):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], env=env,
                         capture_output=True, text=True).stdout.split()
    return int(out[0]) if out else None


def sign_in_drawn(gdk, gdkx11, wid):
    window = gdkx11.X11Window.foreign_new_for_display(gdk.Display.get_default(), wid)
    if window is None:
        return False
    strip = gdk.pixbuf_get_from_window(window, PROBE_X, 0, 1, HEIGHT)
    if strip is None:
        return False
    pixels, stride, channels = strip.get_pixels(), strip.get_rowstride(), strip.get_n_channels()
    run = 0
    for y in range(strip.get_height()):
        r, g, b = pixels[y * stride:y * stride + 3] if channels >= 3 else (0, 0, 0)
        if abs(r - ACCENT[0]) < 24 and abs(g - ACCENT[1]) < 24 and abs(b - ACCENT[2]) < 24:
            run += 1
            if run >= 20:
                return True
        else:
            run = 0
    return False


def one_run(kind, program, floor, display, gdk, gdkx11):
    home = tempfile.mkdtemp(prefix="norvel-bench-")
    env = dict(os.environ, DISPLAY=display, HOME=home, XDG_CONFIG_HOME=home + "/config", XDG_DATA_HOME=home + "/data",
               XDG_CACHE_HOME=home + "/cache", XDG_RUNTIME_DIR=home + "/run", NO_AT_BRIDGE="1")
    for d in ("config", "data", "cache", "run"):
        os.makedirs(home + "/" + d, mode=0o700)
    if kind == "ours":
        # Hidden until the page asks, at the floor's size and place.
        os.makedirs(home + "/config/fr.norvelsuite.desktop")
        with open(home + "/config/fr.norvelsuite.desktop/.window-state.json", "w") as f:
            f.write('{"main":{"width":%d,"height":%d,"x":0,"y":0,"prev_x":0,"prev_y":0,'
                    '"maximized":false,"visible":false,"decorated":false,"fullscreen":false}}' % (WIDTH, HEIGHT))
        command = [program]
    else:
        command = [floor, home + "/floor"]
    t0 = time.monotonic()
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wid = None
        while True:
            if process.poll() is not None or time.monotonic() - t0 > 60:
                raise RuntimeError("%s did not draw its sign-in screen" % kind)
            wid = wid or window_of(env, process.pid)
            if wid and sign_in_drawn(gdk, gdkx11, wid):
                return (time.monotonic() - t0) * 1000.0
            time.sleep(0.003)
    finally:
        process.kill()
        process.wait()
        for p in descendants(process.pid)[1:]:
            try:
                os.kill(p, 9)
            except OSError:
                pass
        shutil.rmtree(home, ignore_errors=True)


def main():
    program, floor = sys.argv[1], sys.argv[2]
    xvfb, display = start_x()
    os.environ["DISPLAY"] = display
    import gi
    gi.require_version("Gdk", "3.0")
    gi.require_version("GdkX11", "3.0")
    from gi.repository import Gdk, GdkX11
    Gdk.init([])
    try:
        ours, ref, ratios = [], [], []
        one_run("ours", program, floor, display, Gdk, GdkX11)  # warm the disk cache for both
        one_run("floor", program, floor, display, Gdk, GdkX11)
        for _ in range(RUNS):
            a = one_run("ours", program, floor, display, Gdk, GdkX11)
            b = one_run("floor", program, floor, display, Gdk, GdkX11)
            ours.append(a)
            ref.append(b)
            ratios.append(a / b)
        print("boot: ratio %.2f (goal <= 1.3) ours %.0f ms, reference %.0f ms" %
              (statistics.median(ratios), statistics.median(ours), statistics.median(ref)), flush=True)
    finally:
        xvfb.kill()
        xvfb.wait()


if __name__ == "__main__":
    main()
