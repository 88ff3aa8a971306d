#!/usr/bin/python3
"""The real window as a screen reader reads it: the accessibility tree the program and its web
process publish on the accessibility bus (AT-SPI, what Orca reads), walked with pyatspi. The
main screens of the demonstration name their landmarks and headings; the calendar's week names
each day column by its full date and each event by its title, its day, its start and end, and
then whether it overlaps another; the day and agenda views name their events the same way.

The suite's other tests keep the program off the accessibility bus (NO_AT_BRIDGE, an empty
WEBKIT_A11Y_BUS_ADDRESS): this one starts it on the bus that the session's org.a11y.Bus launcher
runs, the bus this test reads too."""
import os
import re
import subprocess
import time

from harness import check, in_application, run_suite, wait_until

DEMO_BUTTON = "Continuer en mode démonstration"
DEMO_OWNER = "Julien Marchal"


def accessibility_bus(suite):
    """The address of the session's accessibility bus, started on demand by its launcher. The
    launcher takes the session bus's environment, not this test's: without the suite's runtime
    folder it would put its socket in the user's ~/.cache/at-spi, one path for every session of
    the machine, where another suite's launcher replaces it."""
    shared = {k: suite.env[k] for k in ("XDG_RUNTIME_DIR", "HOME", "DISPLAY", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME")}
    subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
                    "--method", "org.freedesktop.DBus.UpdateActivationEnvironment",
                    "{%s}" % ", ".join("'%s': '%s'" % item for item in shared.items())],
                   env=suite.env, check=True, capture_output=True)

    def address():
        answer = subprocess.run(["gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus",
                                 "--method", "org.a11y.Bus.GetAddress"], env=suite.env, capture_output=True, text=True)
        found = re.search(r"'([^']+)'", answer.stdout)
        return found.group(1) if found else None
    return wait_until(address, "the accessibility bus", 30)


class Tree:
    """The program's accessible objects, read from the bus. AT-SPI answers one call at a time over
    D-Bus: a walk reads each node's role, name and children once."""

    def __init__(self, pid):
        import pyatspi
        self.pyatspi, self.pid = pyatspi, pid

    def application(self):
        desktop = self.pyatspi.Registry.getDesktop(0)
        for app in desktop:
            try:
                if app is not None and app.get_process_id() == self.pid:
                    return app
            except Exception:  # noqa: BLE001: an application leaving the bus meanwhile
                continue
        return None

    def nodes(self, limit=20000):
        """(role, name, node) of every object under the program's application, breadth first."""
        app = self.application()
        if app is None:
            return []
        found, todo = [], [app]
        while todo and len(found) < limit:
            node = todo.pop(0)
            try:
                role, name, count = node.getRoleName(), node.name or "", node.childCount
            except Exception:  # noqa: BLE001: gone while read (a redraw)
                continue
            found.append((role, name, node))
            for i in range(min(count, 2000)):
                try:
                    child = node.getChildAtIndex(i)
                except Exception:  # noqa: BLE001
                    child = None
                if child is not None:
                    todo.append(child)
        return found

    def named(self, pattern, role=None):
        wanted = re.compile(pattern)
        return [(r, n) for r, n, _ in self.nodes() if wanted.search(n) and (role is None or r == role)]

    def within(self, container_name, limit=4000):
        """(role, name) of the objects under the first object of that exact name."""
        for _, name, node in self.nodes():
            if name == container_name:
                found, todo = [], [node]
                while todo and len(found) < limit:
                    current = todo.pop(0)
                    try:
                        found.append((current.getRoleName(), current.name or ""))
                        todo += [current.getChildAtIndex(i) for i in range(current.childCount)]
                    except Exception:  # noqa: BLE001
                        continue
                return found
        return None


def wait_named(tree, pattern, role=None, what=None):
    return wait_until(lambda: tree.named(pattern, role), what or "%s %r in the accessibility tree" % (role or "an object", pattern), 60, 1)


def module(page, label):
    from harness import go
    go(page, label)


def the_window_reads_as_a_screen_reader_hears_it(suite):
    bus = accessibility_bus(suite)
    check(bus.startswith("unix:path=" + suite.env["XDG_RUNTIME_DIR"]), "the accessibility bus is not the suite's own: " + bus)
    # This process reads the same bus.
    os.environ["AT_SPI_BUS_ADDRESS"] = bus
    page = suite.start_program(env={"NO_AT_BRIDGE": "0", "WEBKIT_A11Y_BUS_ADDRESS": bus, "AT_SPI_BUS_ADDRESS": bus})
    page.wait_for_role("button", DEMO_BUTTON).click()
    wait_until(lambda: in_application(page), "the demonstration")
    page.wait_for_role("button", "~" + DEMO_OWNER)
    tree = Tree(page.pid)
    wait_until(lambda: tree.application(), "the program on the accessibility bus", 60, 1)
    # The web process's page, plugged into the window's web view.
    wait_named(tree, r"^Navigation principale$", what="the page's main navigation over AT-SPI")

    # The main screens: each names its main heading where a screen reader lands.
    for label, heading in (("Mail", r"^Boîte de réception$"), ("Cloud", r"^NorvelCloud$"), ("Tâches", r"^Aujourd’hui$"),
                           ("Contacts", r"^Contacts$")):
        module(page, label)
        wait_named(tree, heading, "heading", "the heading %r of %s over AT-SPI" % (heading, label))
        suite.screenshot("screen-" + label.lower().replace("â", "a"), page)

    # The week: day columns by their full date, events by their day, times and overlap.
    module(page, "Agenda")
    page.wait_for_text("~31 août")
    monday = "lundi 31 août 2026"
    wait_named(tree, "^" + monday + "$", what="the column of Monday named by its date")
    inside = tree.within(monday)
    check(inside, "nothing inside Monday's column")
    # An event is a toggle: pressed while its detail is open.
    events = [n for r, n in inside if r in ("push button", "toggle button")]
    check(events, "no event in Monday's column: %r" % inside[:20])
    timed = re.compile(r"^.+, " + monday + r", de \d\d:\d\d à \d\d:\d\d(, .+)?$")
    check(all(timed.match(n) for n in events), "events of Monday without their day and times: %r" % events)
    overlapping = [n for n in events if re.search(r", de \d\d:\d\d à \d\d:\d\d, Chevauche un autre rendez-vous", n)]
    check(overlapping, "no event of Monday says it overlaps another: %r" % events)
    check(not any(n.startswith("Chevauche") for _, n, _ in tree.nodes()), "an event’s name starts with its overlap")
    # The heads of the columns are read as dates, not as bare numbers.
    bare = [n for r, n, _ in tree.nodes() if re.fullmatch(r"\d{1,2}", n)]
    check(not bare, "day numbers read bare: %r" % bare[:10])
    suite.screenshot("calendar-week", page)

    page.wait_for_role("radio", "Jour").click()
    wait_named(tree, r"^[a-z]+ \d+ [a-zéû]+ 2026$", what="the day view's column named by its date")
    page.wait_for_role("radio", "Agenda").click()
    wait_until(lambda: [n for r, n in tree.named(r"^.+, " + monday + r", de \d\d:\d\d à \d\d:\d\d")
                        if r in ("push button", "toggle button")], "an agenda event with its day and times", 60, 1)
    suite.screenshot("calendar-agenda", page)
    page.quit()


if __name__ == "__main__":
    run_suite([the_window_reads_as_a_screen_reader_hears_it])
