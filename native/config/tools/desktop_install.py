#!/usr/bin/env python3
"""Installs the program for the desktop (`make install`) and removes it again (`make uninstall`):
the executable in PREFIX/bin (without its debug information unless --strip is given empty), a
desktop entry named after the application's identifier in PREFIX/share/applications, its AppStream
metainfo in PREFIX/share/metainfo, and the icon in the hicolor sizes. Name, comment, version and
identifier come from app.json, the file the application context is generated from, so the menu and
the program never disagree. Uninstalling also removes the folders the install created (listed in
PREFIX/lib/NAME/installed-folders) and the user's autostart entry when it starts the removed program.

    desktop_install.py install   --config DIR --prefix PREFIX [--destdir DIR] --executable FILE [--strip TOOL]
    desktop_install.py uninstall --config DIR --prefix PREFIX [--destdir DIR]
"""
import argparse
import json
import os
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib
from xml.sax.saxutils import escape

ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256, 512)
# One main category (Office); the others are additional ones that it admits.
CATEGORIES = "Office;Email;Calendar;ContactManagement;"
GENERIC_NAME = "Espace de travail"
KEYWORDS = ("courriel;e-mail;messagerie;agenda;calendrier;tâches;contacts;fichiers;cloud;Nextcloud;"
            "documents;photos;")
SUMMARY = "Courriel, agenda, tâches, contacts, fichiers, documents et photos d’un compte"
# The page's brand colour (its --color-norvel-700) under the white letter, as the window's mark.
MARK_COLOUR = (0x99, 0x21, 0x1F)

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
            "Name=%s\nGenericName=%s\nComment=%s\nKeywords=%s\nExec=%s\nIcon=%s\nTerminal=false\n"
            "StartupNotify=true\nCategories=%s\nStartupWMClass=%s\n" % (
                value(context["productName"]), GENERIC_NAME, value(context["description"]), KEYWORDS,
                value(exec_argument(executable)), value(context["identifier"]), CATEGORIES,
                value(context["packageName"])))


def metainfo(context):
    """The AppStream description software centres read, tied to the menu entry by its file name."""
    ident = context["identifier"]
    x = lambda text: escape(text, {'"': "&quot;"})  # noqa: E731
    return ("""<?xml version="1.0" encoding="UTF-8"?>
<component type="desktop-application">
  <id>%(id)s</id>
  <metadata_license>CC0-1.0</metadata_license>
  <project_license>LicenseRef-proprietary</project_license>
  <name>%(name)s</name>
  <summary>%(summary)s</summary>
  <description>
    <p>Un programme en français qui rassemble dans une seule fenêtre le courriel (IMAP et SMTP),
    l’agenda, les tâches, les contacts, les fichiers, les documents et les photos d’un compte
    Nextcloud.</p>
    <p>Un mode de démonstration montre toute l’interface sur des données en mémoire.</p>
  </description>
  <developer_name>NorvelSuite</developer_name>
  <launchable type="desktop-id">%(id)s.desktop</launchable>
  <provides>
    <binary>%(binary)s</binary>
  </provides>
  <categories>
    <category>Office</category>
    <category>Email</category>
    <category>Calendar</category>
    <category>ContactManagement</category>
  </categories>
  <content_rating type="oars-1.1"/>
</component>
""" % {"id": x(ident), "name": x(context["productName"]), "summary": x(SUMMARY),
       "binary": x(context["packageName"])}).encode()


def in_mark(x, y):
    """Where (x, y), in the mark's 512-unit square, falls: (inside the rounded square, on the letter).
    The geometry of the page's monogram (src/shell/Monogram.tsx): corners of radius 112 and its N."""
    n, radius = 512.0, 112.0
    cx = radius - x if x < radius else (x - (n - radius) if x > n - radius else 0.0)
    cy = radius - y if y < radius else (y - (n - radius) if y > n - radius else 0.0)
    if cx * cx + cy * cy > radius * radius:
        return False, False
    inside = False
    j = len(LETTER_N) - 1
    for i, (xi, yi) in enumerate(LETTER_N):
        xj, yj = LETTER_N[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            inside = not inside
        j = i
    return True, inside


# The monogram's path "M150 382V130h50l112 168V130h50v252h-50L200 214v168z" as its corners.
LETTER_N = ((150, 382), (150, 130), (200, 130), (312, 298), (312, 130), (362, 130), (362, 382), (312, 382),
            (200, 214), (200, 382))


def icon_png(size):
    """The window's mark (native/config/src/default_icon.cpp, the page's monogram) drawn at `size`,
    each pixel sampled several times so the edges are smooth at every size."""
    samples = 4 if size <= 64 else 2
    total = samples * samples
    rows = []
    for py in range(size):
        row = bytearray(b"\x00")
        for px in range(size):
            inside = letter = 0
            for sy in range(samples):
                for sx in range(samples):
                    square, on_letter = in_mark((px + (sx + 0.5) / samples) * 512 / size,
                                                (py + (sy + 0.5) / samples) * 512 / size)
                    inside += square
                    letter += on_letter
            if inside == 0:
                row += b"\x00\x00\x00\x00"
                continue
            # Colour over the covered part only; the coverage goes into alpha.
            w = letter / inside
            row += bytes([round(c + (255 - c) * w) for c in MARK_COLOUR] + [round(255 * inside / total)])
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
    files.append(os.path.join("share", "metainfo", ident + ".metainfo.xml"))
    files.append(os.path.join("share", "applications", ident + ".desktop"))
    return files


def folders_file(context):
    return os.path.join("lib", context["packageName"], "installed-folders")


def missing_folders(root, files):
    """The folders, relative to root, that installing `files` creates (root itself included)."""
    made = []
    for rel in files:
        parts = os.path.dirname(rel).split(os.sep)
        for depth in range(len(parts) + 1):
            folder = os.path.join(*parts[:depth]) if depth else ""
            if folder not in made and not os.path.isdir(os.path.join(root, folder)):
                made.append(folder)
    return made


def stripped_copy(executable, strip):
    """The executable's bytes without its debug information (the tool `strip`), or as built."""
    if not strip:
        with open(executable, "rb") as f:
            return f.read()
    if not shutil.which(strip):
        raise SystemExit("« %s » est introuvable (paquet binutils) : installez-le, ou installez le programme tel "
                         "que construit avec « make install STRIP= »." % strip)
    with tempfile.TemporaryDirectory(prefix="norvel-strip-") as scratch:
        out = os.path.join(scratch, "norvelsuite")
        done = subprocess.run([strip, "--strip-unneeded", "-o", out, executable], capture_output=True, text=True)
        if done.returncode != 0:
            raise SystemExit("« %s » n’a pas pu alléger le programme : %s" % (strip, done.stderr.strip()))
        with open(out, "rb") as f:
            return f.read()


def desktop_string(text):
    """A desktop-entry string value read back: its escapes undone."""
    out, i = [], 0
    while i < len(text):
        if text[i] == "\\" and i + 1 < len(text):
            out.append({"s": " ", "n": "\n", "t": "\t", "r": "\r", "\\": "\\"}.get(text[i + 1], text[i + 1]))
            i += 2
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


def remove_autostart(context, executable):
    """The user's autostart entry, when it starts the program being removed: left behind it would
    name a file that no longer exists at every log-in."""
    config = os.environ.get("XDG_CONFIG_HOME") or os.path.join(os.path.expanduser("~"), ".config")
    entry = os.path.join(config, "autostart", context["identifier"] + ".desktop")
    try:
        with open(entry, encoding="utf-8") as f:
            lines = f.read().splitlines()
    except (FileNotFoundError, UnicodeDecodeError):
        return
    for line in lines:
        if line.startswith("Exec="):
            try:
                argv = shlex.split(desktop_string(line[len("Exec="):]))
            except ValueError:
                return
            # The running program writes the entry with its resolved path (a prefix that is a symbolic link
            # appears as its target there).
            if argv and os.path.realpath(argv[0]) == executable:
                os.unlink(entry)
            return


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
    parser.add_argument("--strip", default="strip", help="the tool that drops debug information; empty: none")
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
        program = stripped_copy(args.executable, args.strip)
        # A package's folders belong to its package manager; a direct install notes its own.
        made = [] if args.destdir else missing_folders(root, files + [folders_file(context)])
        if made:
            write_atomically(os.path.join(root, folders_file(context)), "".join(f + "\n" for f in made).encode(), 0o644)
        write_atomically(os.path.join(root, files[0]), program, 0o755)
        for rel, size in zip(files[1:-2], ICON_SIZES):
            write_atomically(os.path.join(root, rel), icon_png(size), 0o644)
        write_atomically(os.path.join(root, files[-2]), metainfo(context), 0o644)
        # The menu entry last: it never names an executable or an icon not yet in place.
        write_atomically(os.path.join(root, files[-1]), entry, 0o644)
        print("NorvelSuite installé dans %s" % root)
    else:
        # Resolved before the files go: the links inside the prefix are still there to follow.
        executable = os.path.realpath(os.path.join(prefix, files[0]))
        made = []
        try:
            with open(os.path.join(root, folders_file(context)), encoding="utf-8") as f:
                made = [line for line in f.read().splitlines() if ".." not in line.split("/")]
        except FileNotFoundError:
            pass
        for rel in reversed(files + [folders_file(context)]):
            try:
                os.unlink(os.path.join(root, rel))
            except FileNotFoundError:
                pass
        # Deepest first, and only while empty: whatever else was put there since stays.
        for folder in sorted(made, key=lambda f: -f.count("/") - (1 if f else 0)):
            try:
                os.rmdir(os.path.join(root, folder))
            except OSError:
                pass
        if not args.destdir:
            remove_autostart(context, executable)
        print("NorvelSuite retiré de %s" % root)
    if not args.destdir:
        refresh_caches(root)


if __name__ == "__main__":
    sys.exit(main())
