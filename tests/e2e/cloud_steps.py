"""The steps of the cloud drive's end-to-end suite, shared with the benchmarks that drive the real
window (bench/sync-pass, bench/cloud-list): finding listed nodes, the information panel, the
program's native dialogs answered with xdotool, a drag from another window, the server's view."""
import os
import struct
import time
import zlib

from harness import USER, answer_dialog, check, go, signed_in, wait_until, windows, xvfb
from drop_session import SOURCE as DRAG_SOURCE, window_center

DOUBLE_CLICK = "arguments[0].dispatchEvent(new MouseEvent('dblclick', { bubbles: true, cancelable: true, detail: 2 }));"


def png(width, height, rgb):
    """A small real PNG, so that the server has something to make a preview of."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    rows = b"".join(b"\x00" + bytes(rgb) * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def within(page, container, role, name):
    """The first shown button or field named `name` inside `container`."""
    return page.execute("""
      const [box, role, name] = arguments;
      const hits = Array.from(box.querySelectorAll('[role="' + role + '"], ' + (role === 'button' ? 'button' : 'input, select, textarea')));
      return hits.find((el) => el.getClientRects().length && ((el.getAttribute('aria-label') || el.textContent || '').replace(/\\s+/g, ' ').trim() === name
        || (el.labels && Array.from(el.labels).some((l) => l.textContent.trim() === name)))) || null;
    """, container, role, name)


def entry(page, name):
    """The name shown in the row or tile of the listed node `name` (a click on it reaches the row)."""
    return page.execute("""
      const [name] = arguments;
      return Array.from(document.querySelectorAll('tbody tr span, ul.grid > li > span')).find((el) =>
        el.getClientRects().length && el.children.length === 0 && el.textContent.trim() === name) || null;
    """, name)


def names_listed(page):
    return page.execute("""
      const table = document.querySelector('table');
      if (table) return Array.from(table.querySelectorAll('tbody tr')).map((tr) => tr.querySelector('td').textContent.trim());
      return Array.from(document.querySelectorAll('ul.grid > li > span')).map((s) => s.textContent.trim());
    """)


def wait_listed(page, name, present=True):
    wait_until(lambda: (name in (names_listed(page) or [])) == present,
               "%r to be %s the listing" % (name, "in" if present else "out of"))


def info_panel(page):
    return page.wait_until(lambda: page.css('aside[aria-label="Informations"]'), "the information panel")


def panel_button(page, name):
    return page.wait_until(lambda: within(page, info_panel(page), "button", name), "the button %r of the panel" % name)


def select(page, name):
    wait_listed(page, name)
    entry(page, name).click()
    page.wait_until(lambda: page.execute("return arguments[0].querySelector('h2')?.textContent", info_panel(page)) == name,
                    "%r in the information panel" % name)


def open_folder(page, name):
    wait_listed(page, name)
    page.execute(DOUBLE_CLICK, entry(page, name))
    page.wait_until(lambda: page.execute(
        "return Array.from(document.querySelectorAll('nav[aria-label=\"Fil d’Ariane\"] button')).map((b) => b.textContent.trim()).includes(arguments[0])",
        name), "the breadcrumb to reach %r" % name)


def show_drive(page):
    """The drive's module shown. A click while the first module still mounts can be lost: clicked
    again until the drive shows."""
    def shown():
        if page.by_role("navigation", "Sections"):
            return True
        go(page, "Cloud")
        time.sleep(1)
        return page.by_role("navigation", "Sections") is not None
    wait_until(shown, "the cloud drive")


def cloud_drive(suite, env=None, user=USER):
    page = signed_in(suite, env, user=user)
    show_drive(page)
    return page


def main_windows(suite):
    return xvfb.visible(suite.env, "--class", "norvelsuite")


def pick_in_dialog(suite, page, click, path, what="the file dialog"):
    """A file or folder typed in the dialog's location entry."""
    before = windows(suite, page)
    click()
    folder = os.path.isdir(path)
    # The entry completes a lone sub-folder's name in place: Delete takes the completion away.
    # A folder dialog opens on the recent files, where a typed folder cannot be chosen: Alt+Home
    # goes to the home folder first.
    answer_dialog(suite, page, before, (["alt+Home"] if folder else []) + ["ctrl+l", "type:" + path, "Delete", "Return"],
                  ["Return"] if folder else None, what)


def drag_onto_window(suite, path):
    """A real drag of `path` from another window onto the program's window."""
    source = suite.start(["/usr/bin/python3", "-c", DRAG_SOURCE, path])
    try:
        start = wait_until(lambda: window_center(suite.env, "drop-source"), "the source window", 20)
        target = wait_until(lambda: window_center(suite.env, "NorvelSuite"), "the program's window", 20)
        xvfb.xdotool(suite.env, "mousemove", str(start[0]), str(start[1]))
        time.sleep(0.3)
        xvfb.xdotool(suite.env, "mousedown", "1")
        for step in range(1, 21):
            xvfb.xdotool(suite.env, "mousemove", str(start[0] + (target[0] - start[0]) * step // 20),
                         str(start[1] + (target[1] - start[1]) * step // 20))
            time.sleep(0.05)
        time.sleep(0.3)
        xvfb.xdotool(suite.env, "mouseup", "1")
    finally:
        time.sleep(0.5)
        suite.processes.remove(source)
        xvfb.stop(source)


def server_names(suite, path, user=USER):
    return sorted(e["name"] for e in suite.cloud("children", user["id"], path))


def server_node(suite, path, user=USER):
    return suite.cloud("find", user["id"], path)


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


def sync_dialog(page):
    page.by_role("button", "Synchroniser").click()
    return page.wait_for_role("dialog", "Synchroniser mes dossiers")


def register(page):
    answer = page.invoke("synchro_etat")
    check("value" in answer, "synchro_etat: %r" % answer)
    return answer["value"]




def paired(name, goal, runs, warmups, ours, reference):
    """The benchmarks' form: interleaved pairs, the side going first alternating; prints, last,
    "NAME: ratio R (goal G) ours X, reference Y" with R the median of the pair ratios."""
    ours_times, reference_times = [], []
    for run in range(warmups + runs):
        sides = (("ours", ours), ("reference", reference)) if run % 2 == 0 else (("reference", reference), ("ours", ours))
        times = {side: measure(run) for side, measure in sides}
        if run >= warmups:
            ours_times.append(times["ours"])
            reference_times.append(times["reference"])

    def median(values):
        values = sorted(values)
        middle = len(values) // 2
        return values[middle] if len(values) % 2 else (values[middle - 1] + values[middle]) / 2
    ratio = median([o / r for o, r in zip(ours_times, reference_times)])
    print("%s: ratio %.2f (goal %s) ours %.1f ms, reference %.1f ms"
          % (name, ratio, goal, median(ours_times), median(reference_times)), flush=True)
