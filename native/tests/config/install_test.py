#!/usr/bin/python3
"""`make install` and `make uninstall` as a user runs them, into temporary prefixes: the
executable, the menu entry (read back by GLib, as the desktop's menu reads it) and the icon in the
hicolor sizes, then nothing of it left. A prefix with a space, and a staged install (DESTDIR)."""
import argparse
import json
import os
import struct
import subprocess
import sys
import tempfile

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

SIZES = (16, 22, 24, 32, 48, 64, 128, 256, 512)
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL  " + what, flush=True)


def make(root, *args, env=None):
    return subprocess.run(["make", "-s", "--no-print-directory", "-C", root, *args], env=env,
                          capture_output=True, text=True)


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


def files_under(folder):
    return sorted(os.path.relpath(os.path.join(d, f), folder) for d, _, names in os.walk(folder) for f in names)


def installs_into(root, exe, app, prefix, destdir=None):
    ident = app["identifier"]
    where = os.path.join(destdir, prefix.lstrip("/")) if destdir else prefix
    extra = ["DESTDIR=" + destdir] if destdir else []
    # Someone else's entry and icon in the same tree stay untouched by both targets.
    other = os.path.join(where, "share", "applications", "autre.desktop")
    os.makedirs(os.path.dirname(other), exist_ok=True)
    with open(other, "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Autre\nExec=true\n")

    done = make(root, "install", "PREFIX=" + prefix, "EXE=" + exe, *extra)
    check(done.returncode == 0, "make install into %r failed: %s" % (prefix, done.stderr))
    program = os.path.join(where, "bin", app["packageName"])
    with open(exe, "rb") as a, open(program, "rb") as b:
        check(a.read() == b.read(), "the installed program is not the built one")
    check(os.access(program, os.X_OK), "the installed program is not executable")

    for size in SIZES:
        icon = os.path.join(where, "share", "icons", "hicolor", "%dx%d" % (size, size), "apps", ident + ".png")
        check(os.path.exists(icon) and png_size(icon) == (size, size), "no %d×%d icon at %s" % (size, size, icon))

    entry_file = os.path.join(where, "share", "applications", ident + ".desktop")
    keys = GLib.KeyFile()
    keys.load_from_file(entry_file, GLib.KeyFileFlags.NONE)
    get = lambda key: keys.get_string("Desktop Entry", key)  # noqa: E731
    check(get("Type") == "Application", "the entry's type is %r" % get("Type"))
    check(get("Name") == app["productName"], "the entry's name is %r" % get("Name"))
    check(get("Comment") == app["description"], "the entry's comment is %r" % get("Comment"))
    check(get("Icon") == ident, "the entry's icon is %r" % get("Icon"))
    check("Office" in keys.get_string_list("Desktop Entry", "Categories"), "the entry names no menu category")
    check(get("StartupWMClass") == app["packageName"], "the entry's window class is %r" % get("StartupWMClass"))
    # Quoting undone, the command names the executable's final place, not the staging tree.
    ok, argv = GLib.shell_parse_argv(get("Exec"))
    final = os.path.join(prefix, "bin", app["packageName"])
    check(ok and argv == [final], "the entry starts %r, not %r" % (argv, final))
    if not destdir:
        # As the menu reads it: GLib looks the program up and would drop a broken entry.
        info = Gio.DesktopAppInfo.new_from_filename(entry_file)
        check(info is not None and info.should_show(), "GLib does not take the menu entry %s" % entry_file)
    if not destdir:
        # The menu finds it by its identifier when the prefix's share folder is a data folder.
        env = dict(os.environ, XDG_DATA_DIRS=os.path.join(prefix, "share"), XDG_DATA_HOME=os.path.join(prefix, "none"))
        found = subprocess.run([sys.executable, "-c", (
            "import gi; gi.require_version('Gio', '2.0'); from gi.repository import Gio;"
            "print([a.get_id() for a in Gio.AppInfo.get_all()])")], env=env, capture_output=True, text=True).stdout
        check("'%s.desktop'" % ident in found, "the menu of that prefix does not list %s.desktop: %s" % (ident, found))

    done = make(root, "uninstall", "PREFIX=" + prefix, *extra)
    check(done.returncode == 0, "make uninstall from %r failed: %s" % (prefix, done.stderr))
    left = files_under(where)
    check(left == ["share/applications/autre.desktop"], "after make uninstall, %r is left" % left)
    again = make(root, "uninstall", "PREFIX=" + prefix, *extra)
    check(again.returncode == 0, "a second make uninstall fails: %s" % again.stderr)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--executable", required=True)
    args = parser.parse_args()
    with open(os.path.join(args.root, "native", "config", "app.json"), encoding="utf-8") as f:
        app = json.load(f)
    with tempfile.TemporaryDirectory(prefix="norvel-install-") as tmp:
        installs_into(args.root, args.executable, app, os.path.join(tmp, "mon dossier", ".local"))
        installs_into(args.root, args.executable, app, "/opt/norvelsuite", destdir=os.path.join(tmp, "paquet"))
        # Without PREFIX: the user's own ~/.local, never a system folder.
        home = os.path.join(tmp, "maison")
        env = dict(os.environ, HOME=home)
        done = make(args.root, "install", "EXE=" + args.executable, env=env)
        check(done.returncode == 0 and os.path.exists(os.path.join(home, ".local", "bin", app["packageName"])),
              "make install without PREFIX did not install into ~/.local: %s" % done.stderr)
        make(args.root, "uninstall", env=env)
        check(files_under(home) == [], "make uninstall without PREFIX left %r" % files_under(home))
    print("install: %s" % ("%d failure(s)" % len(failures) if failures else "ok"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
