#!/usr/bin/python3
"""The first window on screens smaller than its size, and a home the program cannot write in,
in the real program under Xvfb.

usage: dbus-run-session -- first_window_session.py PROGRAM ARTEFACTS fit|read-only-home

fit: on screens of 1024×700, 1280×800 and xvfb-run's 1280×1024, at scale 1 and at GDK_SCALE=2 (the
same logical sizes on screens twice as dense), the first start's window lies inside the screen,
its title bar's buttons on it. read-only-home: where the configuration and data folders cannot be
written (even by root, whose permission to override is dropped), the window says once that the
settings will not be kept: on the sign-in screen, and not again in the application once
dismissed. Screenshots are left in ARTEFACTS to be looked at.
"""
import os
import shutil
import subprocess
import sys
import time

from shell_xvfb import Session, drive, fail, wait_for, xdotool

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "dispatch", "xvfb"))
from window_session import visible_windows  # noqa: E402

SCREENS = [("1024x700", 1), ("1280x800", 1), ("1280x1024", 1), ("2048x1400", 2), ("2560x1600", 2), ("2560x2048", 2)]
NOTICE = "ne peut pas écrire dans "


def geometry(env, window):
    fields = dict(line.split("=", 1) for line in xdotool(env, "getwindowgeometry", "--shell", str(window)).split())
    return int(fields["X"]), int(fields["Y"]), int(fields["WIDTH"]), int(fields["HEIGHT"])


def settled_geometry(env, window):
    """The window's place once it has stopped moving (GTK places it after mapping it)."""
    last, since = None, time.monotonic()
    deadline = since + 30
    while time.monotonic() < deadline:
        now = geometry(env, window)
        if now != last:
            last, since = now, time.monotonic()
        elif time.monotonic() - since >= 1:
            return now
        time.sleep(0.1)
    return last


def fits(program, artefacts):
    for screen, scale in SCREENS:
        with Session("norvel-first-window-", screen) as session:
            env = session.env
            env["GDK_SCALE"] = str(scale)
            app = session.start([program], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            window = wait_for(lambda: visible_windows(env, app.pid) or app.poll() is not None, 90,
                              "the first window on %s" % screen)
            if app.poll() is not None:
                fail("the program ended with %s on %s" % (app.returncode, screen))
            x, y, width, height = settled_geometry(env, window[0])
            screen_width, screen_height = (int(n) for n in screen.split("x"))
            shot = os.path.join(artefacts, "first-window-%s-x%d.png" % (screen, scale))
            time.sleep(1.5)  # the page paints
            subprocess.run(["import", "-window", "root", shot], env=env, check=True)
            if x < 0 or y < 0 or x + width > screen_width or y + height > screen_height:
                fail("on %s at scale %d the window lies at %d,%d and measures %dx%d: not inside the screen (%s)" % (
                    screen, scale, x, y, width, height, shot))
            # The default size wherever it fits; only a smaller screen cuts it.
            if (width, height) != (min(1360 * scale, screen_width), min(860 * scale, screen_height)):
                fail("on %s at scale %d the window measures %dx%d" % (screen, scale, width, height))
            print("window on %s at scale %d: %dx%d at %d,%d" % (screen, scale, width, height, x, y), flush=True)
            app.terminate()
            app.wait(30)
    print("PASS: the first window lies inside every screen, at scale 1 and 2", flush=True)


def without_write_override(command):
    """Root writes into a folder of mode 0555 all the same: its permission to do so goes, for the
    program and everything it starts."""
    if os.geteuid() != 0:
        return command
    return ["setpriv", "--bounding-set=-dac_override,-dac_read_search", "--inh-caps=-all", "--"] + command


# (screen, scale, GTK theme): the notice wraps at 1024 px, and is read in the dark theme and sharp
# at double scale.
READ_ONLY_SCREENS = [("1280x800", 1, "Adwaita"), ("1024x700", 1, "Adwaita:dark"), ("2048x1400", 2, "Adwaita")]


def read_only_home(program, artefacts):
    for number, (screen, scale, theme) in enumerate(READ_ONLY_SCREENS):
        with Session("norvel-read-only-home-", screen) as session:
            env = session.env
            env.update(GDK_SCALE=str(scale), GTK_THEME=theme)
            # A home mounted read-only, or another user's: only the runtime folder (elsewhere on
            # a desktop, /run/user/…) can be written.
            read_only = [session.path(name) for name in ("config", "data", "cache")] + [session.home]
            for folder in read_only:
                os.chmod(folder, 0o555)
            try:
                said_once(session, program, artefacts, "read-only-home-%s-x%d-%s" % (
                    screen, scale, "dark" if theme.endswith(":dark") else "light"), dismiss=number == 0)
            finally:
                for folder in read_only:
                    os.chmod(folder, 0o700)  # for the session's own clean-up
    print("PASS: a home that cannot be written is said once, on the sign-in screen", flush=True)


def said_once(session, program, artefacts, name, dismiss):
    env = session.env
    # The program's own folders could not be made: the first of them is named.
    folder = os.path.join(env["XDG_CONFIG_HOME"], "fr.norvelsuite.desktop")
    real_start = session.start
    session.start = lambda command, **options: real_start(
        without_write_override(command) if command[0] == "WebKitWebDriver" else command, **options)
    driver = drive(session, program)
    text = "return document.body.innerText"
    wait_for(lambda: "Se connecter" in driver.execute(text), 60, "the sign-in screen")
    said = wait_for(lambda: [n for n in driver.execute(
        "return [...document.querySelectorAll('[role=status]')].map((n) => n.textContent)") if NOTICE in n], 30,
        "the notice that the settings will not be kept")
    expected = ("NorvelSuite ne peut pas écrire dans %s : la taille de la fenêtre et vos préférences ne seront "
                "pas conservées à la fermeture." % folder)
    if said != [expected]:
        fail("the sign-in screen says %r, not once %r" % (said, expected))
    time.sleep(1.5)  # the page paints
    subprocess.run(["import", "-window", "root", os.path.join(artefacts, name + ".png")], env=env, check=True)
    if dismiss:
        # Dismissed, it stays so in the application.
        driver.execute("document.querySelector('[role=status] button[aria-label=\"Masquer ce message\"]').click()")
        wait_for(lambda: NOTICE not in driver.execute(text), 30, "the notice dismissed")
        driver.execute("[...document.querySelectorAll('button')].find((b) => b.textContent.includes("
                       "'Continuer en mode démonstration')).click()")
        wait_for(lambda: driver.execute("return !!document.querySelector('nav[aria-label=\"Navigation principale\"]')"),
                 60, "the application in the demonstration")
        time.sleep(1.5)
        if NOTICE in driver.execute(text):
            fail("the application says again what was dismissed on the sign-in screen")
        subprocess.run(["import", "-window", "root", os.path.join(artefacts, name + "-application.png")], env=env,
                       check=True)
    for kept in ("config", "data", "cache"):
        if os.listdir(session.path(kept)):
            fail("something was written into the read-only %s folder: %r" % (kept, os.listdir(session.path(kept))))
    driver.stop()


def main():
    program, artefacts, scenario = sys.argv[1], sys.argv[2], sys.argv[3]
    shutil.rmtree(artefacts, ignore_errors=True)
    os.makedirs(artefacts)
    {"fit": fits, "read-only-home": read_only_home}[scenario](program, artefacts)


if __name__ == "__main__":
    main()
