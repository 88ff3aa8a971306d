#!/usr/bin/python3
"""What the real program survives, under Xvfb through WebKitWebDriver:
- signals: SIGTERM runs the normal exit (exit code 0, the window state and the store written,
  the single-instance socket gone and its lock free); a second signal during that exit ends the
  process at once;
- web process deaths: killed once, the page comes back and its boot's channel call shows the
  window again; killed three times within a minute, a French error dialog whose one button
  quits with 0, and the causes on stderr.

Under WebKitWebDriver the program runs under a small wrapper that notes its process id and exit
code, which the driver does not tell.

usage: dbus-run-session -- life_session.py PROGRAM (signals|web-process) SCREENSHOT.png
"""
import fcntl
import json
import os
import signal
import subprocess
import sys
import time

from gi.repository import Gio

from shell_xvfb import Session, drive, fail, wait_for, xdotool
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "dispatch", "xvfb"))
from window_session import FakeWatcher, hide_into_tray, spin, visible_windows  # noqa: E402

WRAPPER = """#!/bin/sh
"%s" "$@" 2>>"%s" &
child=$!
echo $child > "%s"
wait $child
echo $? > "%s"
"""

SETTLE = 4  # seconds for a freshly loaded page to start what it starts

STORE_WRITE = """
const done = arguments[arguments.length - 1];
const value = arguments[0];
window.dispatchEvent(new CustomEvent("norvel-shell:channel", { detail: class { constructor(channel) {
  (async () => {
    // Saved only when asked, or by the program's exit.
    const rid = await channel.invoke("plugin:store|load", { path: "vie.json", options: { autoSave: false } });
    await channel.invoke("plugin:store|set", { rid, key: "écrit", value });
    done({ ok: true });
  })().catch((error) => done({ error: String(error) }));
}}}));
"""


def children(pid):
    """(pid, command name) of each child, from the kernel's per-thread lists."""
    found = []
    try:
        for task in os.listdir("/proc/%d/task" % pid):
            with open("/proc/%d/task/%s/children" % (pid, task)) as f:
                for child in f.read().split():
                    with open("/proc/%s/comm" % child) as c:
                        found.append((int(child), c.read().strip()))
    except OSError:
        pass
    return found


def web_processes(pid):
    return [p for p, comm in children(pid) if comm.startswith("WebKitWebProces")]


class Run:
    """One start of the program through the wrapper."""

    def __init__(self, session, program, name):
        self.pid_file = session.path(name + ".pid")
        self.code_file = session.path(name + ".code")
        self.log_file = session.path(name + ".log")
        wrapper = session.path(name + ".sh")
        with open(wrapper, "w") as f:
            f.write(WRAPPER % (program, self.log_file, self.pid_file, self.code_file))
        os.chmod(wrapper, 0o755)
        self.driver = drive(session, wrapper)
        self.pid = int(wait_for(lambda: os.path.exists(self.pid_file) and open(self.pid_file).read().strip(), 10,
                                "the program's pid"))

    def exit_code(self, seconds, what):
        return int(wait_for(lambda: os.path.exists(self.code_file) and open(self.code_file).read().strip(), seconds, what))


def signals(session, program):
    state_file = session.path("config", "fr.norvelsuite.desktop", ".window-state.json")
    store_file = session.path("data", "fr.norvelsuite.desktop", "store", "vie.json")
    socket_file = session.path("run", "fr.norvelsuite.desktop.sock")
    lock_file = session.path("run", "fr.norvelsuite.desktop.lock")

    run = Run(session, program, "term")
    written = run.driver.execute(STORE_WRITE, ["avant le signal"], asynchronous=True)
    if written != {"ok": True}:
        fail("the store write answered %r" % (written,))
    if os.path.exists(store_file) or os.path.exists(state_file):
        fail("the store or the window state was written before the exit")
    if not os.path.exists(socket_file):
        fail("no single-instance socket while running")
    os.kill(run.pid, signal.SIGTERM)
    code = run.exit_code(30, "the exit after SIGTERM")
    if code != 0:
        fail("exit code %d after SIGTERM" % code)
    with open(store_file) as f:
        stored = json.load(f)
    if stored.get("écrit") != "avant le signal":
        fail("the store holds %r" % (stored,))
    with open(state_file) as f:
        if "main" not in json.load(f):
            fail("the window state has no main window")
    if os.path.exists(socket_file):
        fail("the single-instance socket is still there")
    with open(lock_file) as f:
        fcntl.flock(f, fcntl.LOCK_EX | fcntl.LOCK_NB)  # raises when still held

    # An exit that hangs (its window state written into a pipe nobody reads): a second signal
    # ends the process at once.
    os.remove(state_file)
    os.mkfifo(state_file + ".tmp")
    run = Run(session, program, "twice")
    os.kill(run.pid, signal.SIGTERM)
    wait_for(lambda: "signal de fin (SIGTERM) reçu" in open(run.log_file, errors="replace").read(), 20,
             "the first signal to be taken")
    time.sleep(1)
    if os.path.exists(run.code_file):
        fail("the exit did not hang on the pipe")
    os.kill(run.pid, signal.SIGTERM)
    code = run.exit_code(10, "the end after a second SIGTERM")
    os.remove(state_file + ".tmp")
    if code != 128 + signal.SIGTERM:
        fail("a second SIGTERM gave %d, not the signal's own end" % code)

    # SIGINT and SIGHUP run the same exit; each is named in French.
    for name, sig, said in (("int", signal.SIGINT, "signal d’interruption (SIGINT) reçu"),
                            ("hup", signal.SIGHUP, "signal de fin de session (SIGHUP) reçu")):
        run = Run(session, program, name)
        os.kill(run.pid, sig)
        code = run.exit_code(30, "the exit after " + name)
        if code != 0:
            fail("exit code %d after %s" % (code, name))
        with open(run.log_file, errors="replace") as f:
            if said not in f.read():
                fail("after %s the log does not say %r" % (name, said))
    print("PASS: SIGTERM, SIGINT and SIGHUP exit with 0 after writing state and store; a second signal ends at once",
          flush=True)


def web_process(session, program, screenshot):
    # Without WebDriver, whose session ends with the page it drove: the page's own channel call
    # at boot (ready_to_show) is what brings a window hidden into the tray back.
    env = session.env
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    watcher = FakeWatcher(bus)
    spin(lambda: watcher.owned, 5, "the watcher's name")
    log = open(session.path("web.log"), "w")
    app = session.start([program], stderr=log)
    spin(lambda: (watcher.items and visible_windows(env, app.pid)) or app.poll() is not None, 60, "the window")
    if app.poll() is not None:
        fail("the program ended early with %s" % app.returncode)
    main_windows = set(visible_windows(env, app.pid))

    # NOTE: WebKit ends the whole program when a child dies while another is being launched
    # (as at start-up, when the page pulls in its helpers): each kill waits for a settled page.
    time.sleep(SETTLE)
    hide_into_tray(session.display, env, app.pid, sorted(main_windows)[0], SETTLE)
    first = wait_for(lambda: web_processes(app.pid), 10, "the web process")
    os.kill(first[0], signal.SIGKILL)
    wait_for(lambda: [p for p in web_processes(app.pid) if p not in first], 30, "a new web process")
    spin(lambda: visible_windows(env, app.pid), 60, "the reloaded page to call ready_to_show")

    # Two more deaths within the minute: no third reload, the dialog.
    for _ in range(2):
        alive = wait_for(lambda: web_processes(app.pid), 20, "a web process to kill")
        time.sleep(SETTLE)
        os.kill(alive[0], signal.SIGKILL)
        wait_for(lambda: alive[0] not in web_processes(app.pid), 20, "the web process to die")
        time.sleep(0.5)
    dialog = spin(lambda: set(visible_windows(env, app.pid)) - main_windows, 30, "the error dialog")
    window = sorted(dialog)[0]
    time.sleep(1)  # the dialog paints
    subprocess.run(["import", "-window", "root", screenshot], env=env, check=True)
    name = xdotool(env, "getwindowname", str(window)).strip()
    if name != "NorvelSuite":
        fail("the dialog is titled %r" % name)
    if app.poll() is not None:
        fail("the program ended with %s before the dialog's answer" % app.returncode)
    xdotool(env, "windowfocus", "--sync", str(window))
    xdotool(env, "key", "Return")
    try:
        code = app.wait(30)
    except subprocess.TimeoutExpired:
        fail("the dialog's button did not end the program")
    if code != 0:
        fail("exit code %d after the dialog" % code)
    log.close()
    with open(session.path("web.log"), errors="replace") as f:
        told = f.read()
    if told.count("s’est arrêté (plantage)") != 3 or "trois arrêts en une minute" not in told:
        fail("the causes on stderr: %r" % told)
    print("PASS: a killed web process reloads the page; three deaths in a minute show the dialog, whose button quits with 0",
          flush=True)


def main():
    program, scenario = sys.argv[1], sys.argv[2]
    with Session("norvel-life-") as session:
        if scenario == "signals":
            signals(session, program)
        else:
            web_process(session, program, sys.argv[3])


if __name__ == "__main__":
    main()
