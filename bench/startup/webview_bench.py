#!/usr/bin/python3
"""Start-up and idle memory of the real program against the floor program, paired and
interleaved under one private Xvfb and one session bus.

startup: from exec to the window shown by the page's first ready_to_show (ours starts from a
saved hidden state, so only the page's call shows it; the floor shows itself on the same call).
idle-memory: the proportional set size of the process and its web processes, 4 s after ready.

usage: dbus-run-session -- webview_bench.py (startup|idle-memory) PROGRAM FLOOR
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

RUNS = 7


def start_x():
    # With other X servers starting and stopping at once, a fresh display can lose its socket
    # file to another server's clean-up: check it answers, or take another.
    for _ in range(5):
        read_end, write_end = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1600x1000x24", "-nolisten",
                                 "tcp"], pass_fds=[write_end], stderr=subprocess.DEVNULL)
        os.close(write_end)
        display = ":" + os.read(read_end, 16).decode().strip()
        os.close(read_end)
        env = dict(os.environ, DISPLAY=display)
        if subprocess.run(["xdotool", "getdisplaygeometry"], env=env, capture_output=True).returncode == 0:
            return xvfb, display
        xvfb.kill()
        xvfb.wait()
    raise RuntimeError("no usable X display")


def visible(env, pid):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], env=env,
                         capture_output=True, text=True).stdout
    return bool(out.split())


def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            children.setdefault(int(fields[1]), []).append(int(entry))
        except OSError:
            pass
    todo, found = [pid], []
    while todo:
        p = todo.pop()
        found.append(p)
        todo.extend(children.get(p, []))
    return found


def pss_kib(pid):
    total = 0
    for p in descendants(pid):
        try:
            with open("/proc/%d/smaps_rollup" % p) as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
        except PermissionError:
            # The program is not dumpable: only root reads its memory map.
            if p == pid:
                sys.exit("webview_bench: the program's memory cannot be read by this user; run the benchmark as root")
        except OSError:
            pass
    return total


def one_run(kind, program, floor, display, mode):
    home = tempfile.mkdtemp(prefix="norvel-bench-")
    env = dict(os.environ, DISPLAY=display, HOME=home, XDG_CONFIG_HOME=home + "/config", XDG_DATA_HOME=home + "/data",
               XDG_CACHE_HOME=home + "/cache", XDG_RUNTIME_DIR=home + "/run", NO_AT_BRIDGE="1")
    for d in ("config", "data", "cache", "run"):
        os.makedirs(home + "/" + d, mode=0o700)
    if kind == "ours":
        os.makedirs(home + "/config/fr.norvelsuite.desktop")
        with open(home + "/config/fr.norvelsuite.desktop/.window-state.json", "w") as f:
            f.write('{"main":{"width":1360,"height":860,"x":120,"y":70,"prev_x":0,"prev_y":0,'
                    '"maximized":false,"visible":false,"decorated":false,"fullscreen":false}}')
        command = [program]
    else:
        command = [floor, home + "/floor"]
    t0 = time.monotonic()
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        while not visible(env, process.pid):
            if process.poll() is not None or time.monotonic() - t0 > 60:
                raise RuntimeError("%s did not show its window" % kind)
            time.sleep(0.002)
        elapsed = time.monotonic() - t0
        if mode == "startup":
            return elapsed * 1000.0
        time.sleep(4)
        return pss_kib(process.pid) / 1024.0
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
    mode, program, floor = sys.argv[1], sys.argv[2], sys.argv[3]
    xvfb, display = start_x()
    try:
        ours, ref, ratios = [], [], []
        one_run("ours", program, floor, display, mode)  # warm the disk cache for both
        one_run("floor", program, floor, display, mode)
        for _ in range(RUNS):
            a = one_run("ours", program, floor, display, mode)
            b = one_run("floor", program, floor, display, mode)
            ours.append(a)
            ref.append(b)
            ratios.append(a / b)
        unit = "ms" if mode == "startup" else "MiB PSS"
        print("%s: ratio %.2f (goal <= 1.2) ours %.0f %s, reference %.0f %s" %
              (mode, statistics.median(ratios), statistics.median(ours), unit, statistics.median(ref), unit), flush=True)
    finally:
        xvfb.kill()
        xvfb.wait()


if __name__ == "__main__":
    main()
