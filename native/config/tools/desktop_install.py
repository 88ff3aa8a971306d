#!/usr/bin/env python3
"""Installs the program for the desktop (`make install`) and removes it again (`make uninstall`):
the executable in PREFIX/bin, a desktop entry named after the application's identifier in
PREFIX/share/applications, and the icon in the hicolor sizes. Name, comment and identifier come
from app.json, the file the application context is generated from, so the menu and the program
never disagree.

    desktop_install.py install   --config DIR --prefix PREFIX [--destdir DIR] --executable FILE
    desktop_install.py uninstall --config DIR --prefix PREFIX [--destdir DIR]
"""
import argparse
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256, 512)
CATEGORIES = "Office;Network;Email;Calendar;ContactManagement;"

# Characters that oblige an argument to be quoted in a menu entry's Exec key.
RESERVED = set(" \t\n\"'\\><~|&;$*?#()`")


def read_context(config_dir):
    with open(os.path.join(config_dir, "app.json"), encoding="utf-8") as f:
        app = json.load(f)
    return {key: app[key] for key in ("productName", "identifier", "description", "packageName")}


def exec_argument(path):
    if "%" in path:
        raise SystemExit("Le dossier d’installation contient « % », qu’une entrée de menu ne peut pas porter : "
                         "choisissez un autre PREFIX.")
    if any(ord(c) < 0x20 or ord(c) == 0x7F for c in path):
        raise SystemExit("Le dossier d’installation contient un caractère de contrôle : choisissez un autre PREFIX.")
    if not any(c in RESERVED for c in path):
        return path
    quoted = "".join("\\" + c if c in '"`$\\' else c for c in path)
    return '"' + quoted + '"'


def value(text):
    """A desktop-entry string value: one line, backslashes escaped."""
    return text.replace("\\", "\\\\").replace("\n", " ").replace("\r", " ")


def desktop_entry(context, executable):
    # The window's class is the executable's name: the desktop ties the running window to this
    # entry (its icon in the task bar) through StartupWMClass.
    return ("[Desktop Entry]\nType=Application\nVersion=1.0\n"
            "Name=%s\nComment=%s\nExec=%s\nIcon=%s\nTerminal=false\nCategories=%s\nStartupWMClass=%s\n" % (
                value(context["productName"]), value(context["description"]),
                value(exec_argument(executable)), value(context["identifier"]), CATEGORIES,
                value(context["packageName"])))


def icon_png(size):
    """The window's own icon (native/config/src/default_icon.cpp) drawn at `size`: a rounded square
    with a white N, each pixel sampled several times so the edges are smooth at every size."""
    n, radius = 32.0, 7.0
    samples = 4 if size <= 64 else 2
    rows = []
    for py in range(size):
        row = bytearray(b"\x00")
        for px in range(size):
            inside = letter = 0
            for sy in range(samples):
                for sx in range(samples):
                    x = (px + (sx + 0.5) / samples) * n / size
                    y = (py + (sy + 0.5) / samples) * n / size
                    cx = radius - x if x < radius else (x - (n - radius) if x > n - radius else 0.0)
                    cy = radius - y if y < radius else (y - (n - radius) if y > n - radius else 0.0)
                    if cx * cx + cy * cy > radius * radius:
                        continue
                    inside += 1
                    stem = 8 <= x < 12 or 20 <= x < 24
                    diag = x - 8 - (y - 7) * 12 / 17
                    if 7 <= y < 25 and (stem or 0 <= diag < 4):
                        letter += 1
            total = samples * samples
            if inside == 0:
                row += b"\x00\x00\x00\x00"
                continue
            # Colour over the covered part only; the coverage goes into alpha.
            w = letter / inside
            row += bytes((round(0x2B + (255 - 0x2B) * w), round(0x59 + (255 - 0x59) * w),
                          round(0xC3 + (255 - 0xC3) * w), round(255 * inside / total)))
        rows.append(bytes(row))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b""))


def installed_files(context):
    """Every file the installation puts, relative to PREFIX, in install order."""
    ident = context["identifier"]
    files = [os.path.join("bin", context["packageName"])]
    files += [os.path.join("share", "icons", "hicolor", "%dx%d" % (s, s), "apps", ident + ".png") for s in ICON_SIZES]
    files.append(os.path.join("share", "applications", ident + ".desktop"))
    return files


def write_atomically(path, data, mode):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    fd, tmp = tempfile.mkstemp(dir=os.path.dirname(path), prefix=".install-")
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
        os.chmod(tmp, mode)
        os.replace(tmp, path)
    except BaseException:
        if os.path.exists(tmp):
            os.unlink(tmp)
        raise


def refresh_caches(root):
    """The desktop's caches, where they exist already: a hicolor cache that does not list the new
    icon hides it, and creating one where there was none would hide other programs' icons."""
    hicolor = os.path.join(root, "share", "icons", "hicolor")
    if os.path.exists(os.path.join(hicolor, "icon-theme.cache")) and shutil.which("gtk-update-icon-cache"):
        subprocess.run(["gtk-update-icon-cache", "-q", "-f", "-t", hicolor], check=False)
    applications = os.path.join(root, "share", "applications")
    if os.path.exists(os.path.join(applications, "mimeinfo.cache")) and shutil.which("update-desktop-database"):
        subprocess.run(["update-desktop-database", "-q", applications], check=False)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("action", choices=("install", "uninstall"))
    parser.add_argument("--config", required=True)
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--destdir", default="")
    parser.add_argument("--executable")
    args = parser.parse_args()

    prefix = os.path.abspath(os.path.expanduser(args.prefix))
    # DESTDIR stages the tree elsewhere; the entry still names the executable's final place.
    root = os.path.join(args.destdir, prefix.lstrip("/")) if args.destdir else prefix
    context = read_context(args.config)
    files = installed_files(context)

    if args.action == "install":
        if not args.executable or not os.path.isfile(args.executable):
            raise SystemExit("Le programme n’est pas construit (%s) : lancez d’abord « make build »." % args.executable)
        executable = os.path.join(prefix, files[0])
        entry = desktop_entry(context, executable).encode()
        with open(args.executable, "rb") as f:
            write_atomically(os.path.join(root, files[0]), f.read(), 0o755)
        for rel, size in zip(files[1:-1], ICON_SIZES):
            write_atomically(os.path.join(root, rel), icon_png(size), 0o644)
        # The menu entry last: it never names an executable or an icon not yet in place.
        write_atomically(os.path.join(root, files[-1]), entry, 0o644)
        print("NorvelSuite installé dans %s" % root)
    else:
        for rel in reversed(files):
            try:
                os.unlink(os.path.join(root, rel))
            except FileNotFoundError:
                pass
        print("NorvelSuite retiré de %s" % root)
    if not args.destdir:
        refresh_caches(root)


if __name__ == "__main__":
    sys.exit(main())
