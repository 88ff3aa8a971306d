#!/usr/bin/python3
"""`make install` and `make uninstall` as a user runs them, into temporary prefixes: the
executable without its debug information (or as built with STRIP=), the menu entry (read back by
GLib, as the desktop's menu reads it, and passed by desktop-file-validate), the AppStream metainfo
(passed by appstreamcli) and the icon in the hicolor sizes, in the page's brand colour; then
nothing of it left, not a folder, nor the autostart entry that started it. A prefix with a space,
and a staged install (DESTDIR)."""
import argparse
import json
import os
import re
import struct
import subprocess
import sys
import tempfile
import zlib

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


def png_pixel(path, x, y):
    """(r, g, b, a) of one pixel of an 8-bit RGBA PNG without filters (as the install writes)."""
    with open(path, "rb") as f:
        data = f.read()
    width = struct.unpack(">I", data[16:20])[0]
    pos, idat = 8, b""
    while pos < len(data):
        length = struct.unpack(">I", data[pos:pos + 4])[0]
        if data[pos + 4:pos + 8] == b"IDAT":
            idat += data[pos + 8:pos + 8 + length]
        pos += 12 + length
    raw = zlib.decompress(idat)
    start = y * (1 + 4 * width) + 1 + 4 * x
    return tuple(raw[start:start + 4])


def brand_colour(root):
    with open(os.path.join(root, "src", "styles", "global.css"), encoding="utf-8") as f:
        found = re.search(r"--color-norvel-700:\s*#([0-9a-fA-F]{6})", f.read())
    return tuple(int(found.group(1)[i:i + 2], 16) for i in (0, 2, 4))


def has_debug_info(path):
    sections = subprocess.run(["readelf", "-S", "-W", path], capture_output=True, text=True).stdout
    return ".debug_info" in sections


def folders_under(folder):
    return sorted(os.path.relpath(os.path.join(d, n), folder) for d, names, _ in os.walk(folder) for n in names)


def autostart_entry(config, executable):
    path = os.path.join(config, "autostart", "fr.norvelsuite.desktop.desktop")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=NorvelSuite\nExec=%s --minimise\n" %
                GLib.shell_quote(executable).replace("\\", "\\\\"))
    return path


def files_under(folder):
    return sorted(os.path.relpath(os.path.join(d, f), folder) for d, _, names in os.walk(folder) for f in names)


def installs_into(root, exe, app, prefix, destdir=None, config=None):
    ident = app["identifier"]
    where = os.path.join(destdir, prefix.lstrip("/")) if destdir else prefix
    extra = ["DESTDIR=" + destdir] if destdir else []
    user_env = dict(os.environ, XDG_CONFIG_HOME=config) if config else None
    # Someone else's entry and icon in the same tree stay untouched by both targets.
    other = os.path.join(where, "share", "applications", "autre.desktop")
    os.makedirs(os.path.dirname(other), exist_ok=True)
    with open(other, "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Autre\nExec=true\n")

    done = make(root, "install", "PREFIX=" + prefix, "EXE=" + exe, *extra, env=user_env)
    check(done.returncode == 0, "make install into %r failed: %s" % (prefix, done.stderr))
    program = os.path.join(where, "bin", app["packageName"])
    check(not has_debug_info(program), "the installed program keeps its debug information")
    check(os.path.getsize(program) < os.path.getsize(exe) or not has_debug_info(exe),
          "the installed program is no smaller than the built one")
    check(os.access(program, os.X_OK), "the installed program is not executable")
    brand = brand_colour(root)

    for size in SIZES:
        icon = os.path.join(where, "share", "icons", "hicolor", "%dx%d" % (size, size), "apps", ident + ".png")
        check(os.path.exists(icon) and png_size(icon) == (size, size), "no %d×%d icon at %s" % (size, size, icon))
        if size >= 32 and os.path.exists(icon):
            # Inside the square, left of the letter: the page's own brand colour, opaque.
            pixel = png_pixel(icon, size * 100 // 512, size // 2)
            check(pixel == brand + (255,), "the %d px icon's ground is %r, not the page's %r" % (size, pixel, brand))

    entry_file = os.path.join(where, "share", "applications", ident + ".desktop")
    keys = GLib.KeyFile()
    keys.load_from_file(entry_file, GLib.KeyFileFlags.NONE)
    get = lambda key: keys.get_string("Desktop Entry", key)  # noqa: E731
    check(get("Type") == "Application", "the entry's type is %r" % get("Type"))
    check(get("Name") == app["productName"], "the entry's name is %r" % get("Name"))
    check(get("Comment") == app["description"], "the entry's comment is %r" % get("Comment"))
    check(get("Icon") == ident, "the entry's icon is %r" % get("Icon"))
    main_categories = {"AudioVideo", "Audio", "Video", "Development", "Education", "Game", "Graphics", "Network",
                       "Office", "Science", "Settings", "System", "Utility"}
    categories = keys.get_string_list("Desktop Entry", "Categories")
    check([c for c in categories if c in main_categories] == ["Office"],
          "the entry's main categories are %r, not Office alone" % categories)
    check(get("GenericName") and keys.get_string_list("Desktop Entry", "Keywords"), "no GenericName or Keywords")
    check(keys.get_boolean("Desktop Entry", "StartupNotify"), "the entry does not ask for startup notification")
    valid = subprocess.run(["desktop-file-validate", entry_file], capture_output=True, text=True)
    check(valid.returncode == 0 and not valid.stdout.strip(), "desktop-file-validate: %s" % valid.stdout)
    meta = os.path.join(where, "share", "metainfo", ident + ".metainfo.xml")
    valid = subprocess.run(["appstreamcli", "validate", "--no-net", meta], capture_output=True, text=True)
    check(valid.returncode == 0, "appstreamcli validate: %s" % valid.stdout)
    check(("<launchable type=\"desktop-id\">%s.desktop</launchable>" % ident) in open(meta, encoding="utf-8").read(),
          "the metainfo does not name the menu entry")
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

    if config:
        # The program's own autostart entry, and one that starts the program from elsewhere.
        ours = autostart_entry(config, os.path.join(prefix, "bin", app["packageName"]))
    done = make(root, "uninstall", "PREFIX=" + prefix, *extra, env=user_env)
    check(done.returncode == 0, "make uninstall from %r failed: %s" % (prefix, done.stderr))
    left = files_under(where)
    check(left == ["share/applications/autre.desktop"], "after make uninstall, %r is left" % left)
    if not destdir:
        # The other entry's folders were there before; every folder the install made goes.
        check(folders_under(where) == ["share", "share/applications"], "after make uninstall, the folders %r are left" %
              folders_under(where))
    if config:
        check(not os.path.exists(ours), "the autostart entry of the removed program is left")
        elsewhere = autostart_entry(config, "/opt/autre/norvelsuite")
        make(root, "uninstall", "PREFIX=" + prefix, *extra, env=user_env)
        check(os.path.exists(elsewhere), "make uninstall removed the autostart entry of another copy")
    again = make(root, "uninstall", "PREFIX=" + prefix, *extra, env=user_env)
    check(again.returncode == 0, "a second make uninstall fails: %s" % again.stderr)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--executable", required=True)
    args = parser.parse_args()
    with open(os.path.join(args.root, "native", "config", "app.json"), encoding="utf-8") as f:
        app = json.load(f)
    with tempfile.TemporaryDirectory(prefix="norvel-install-") as tmp:
        installs_into(args.root, args.executable, app, os.path.join(tmp, "mon dossier", ".local"),
                      config=os.path.join(tmp, "config"))
        installs_into(args.root, args.executable, app, "/opt/norvelsuite", destdir=os.path.join(tmp, "paquet"))
        # Without PREFIX: the user's own ~/.local, never a system folder.
        home = os.path.join(tmp, "maison")
        env = dict(os.environ, HOME=home)
        done = make(args.root, "install", "EXE=" + args.executable, env=env)
        check(done.returncode == 0 and os.path.exists(os.path.join(home, ".local", "bin", app["packageName"])),
              "make install without PREFIX did not install into ~/.local: %s" % done.stderr)
        make(args.root, "uninstall", env=env)
        check(files_under(home) == [] and folders_under(home) == [],
              "make uninstall without PREFIX left %r" % (files_under(home) + folders_under(home)))
        # STRIP= installs the program as built, debug information and all.
        done = make(args.root, "install", "EXE=" + args.executable, "STRIP=", env=env)
        with open(args.executable, "rb") as a, open(os.path.join(home, ".local", "bin", app["packageName"]), "rb") as b:
            check(done.returncode == 0 and a.read() == b.read(), "make install STRIP= did not install the built program")
        make(args.root, "uninstall", env=env)
        # Through a prefix that is a symbolic link: the running program names its executable by the
        # resolved path in the autostart entry, and the uninstall still knows it for its own.
        real = os.path.join(tmp, "réel")
        os.makedirs(real)
        link = os.path.join(tmp, "lien")
        os.symlink(real, link)
        env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(tmp, "config-lien"))
        make(args.root, "install", "EXE=" + args.executable, "PREFIX=" + link, env=env)
        entry = autostart_entry(env["XDG_CONFIG_HOME"], os.path.join(real, "bin", app["packageName"]))
        make(args.root, "uninstall", "PREFIX=" + link, env=env)
        check(not os.path.exists(entry), "make uninstall through a linked prefix left the autostart entry")
        # Without the tool that drops the debug information: a sentence, no traceback, nothing put.
        done = make(args.root, "install", "EXE=" + args.executable, "STRIP=strip-absent", "PREFIX=" + real, env=env)
        check(done.returncode != 0 and "Traceback" not in done.stderr and "STRIP=" in done.stderr
              and files_under(real) == [], "make install without strip: %r, left %r" % (done.stderr, files_under(real)))
    print("install: %s" % ("%d failure(s)" % len(failures) if failures else "ok"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
