#!/usr/bin/python3
"""The real window as a screen reader reads it: the accessibility tree the program and its web
process publish on the accessibility bus (AT-SPI, what Orca reads), walked with pyatspi. The
main screens of the demonstration name their landmarks and headings; the calendar's week names
each day column by its full date and each event by its title, its day, its start and end, and
then whether it overlaps another; the day and agenda views name their events the same way. A
mail body too heavy to lay out, from the private Dovecot, reads as its notice (a note), then its
text in order, then the button that draws the rest, whose action takes the reading on to the text
that follows; the pictures it holds are offered among the attachments, each named, and the notice
says so, where it says that pictures from the web are left out and no attachment is offered for
them; a heading right after words starts a line of its own. Against Radicale, Dovecot and the
test cloud server, at 1024×700 light and at double scale dark: an invitation's participants read with their answers in words, as they are shown; a conversation's
row reads its unread state first, its sender once and its counts with their words; every row of a
drive's folder is named by what it shows, the trash's by when its file went there; a seminar of
three whole days is named on each day's column and cell by that day.

The suite's other tests keep the program off the accessibility bus (NO_AT_BRIDGE, an empty
WEBKIT_A11Y_BUS_ADDRESS): this one starts it on the bus that the session's org.a11y.Bus launcher
runs, the bus this test reads too."""
import datetime
import email.utils
import os
import re
import subprocess
import time

from cloud_steps import open_folder, png, show_drive, wait_listed, within
from harness import USER, TestFailure, base64_lines, check, geometry, go, imap_append, in_application, run_suite, set_theme, signed_in, wait_until
from layout import LAYOUT, at_size
import session as xvfb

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

    @staticmethod
    def reading(node, limit=4000):
        """(role, name, text, node) of the objects under `node` in the order a screen reader reads
        them (depth first); `text` is what the object itself holds."""
        found, todo = [], [node]
        while todo and len(found) < limit:
            current = todo.pop()
            try:
                role, name, count = current.getRoleName(), current.name or "", current.childCount
                children = [current.getChildAtIndex(i) for i in range(count)]
            except Exception:  # noqa: BLE001: gone while read (a redraw)
                continue
            try:
                text = current.queryText().getText(0, -1)
            except Exception:  # noqa: BLE001: an object without text
                text = ""
            found.append((role, name, text, current))
            todo += [c for c in reversed(children) if c is not None]
        return found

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


def on_the_bus(suite):
    """The environment of a program published on the suite's accessibility bus, which this
    process reads too."""
    bus = accessibility_bus(suite)
    check(bus.startswith("unix:path=" + suite.env["XDG_RUNTIME_DIR"]), "the accessibility bus is not the suite's own: " + bus)
    os.environ["AT_SPI_BUS_ADDRESS"] = bus
    return {"NO_AT_BRIDGE": "0", "WEBKIT_A11Y_BUS_ADDRESS": bus, "AT_SPI_BUS_ADDRESS": bus}


# --- a body too heavy to lay out ---------------------------------------------------------------

MORE = "Afficher la suite du message"
PICTURES = "Plan du chantier, balisage lourd"
REMOTE = "Lettre du marché, images distantes"
LONG = "Rapport du chantier, texte long"
NOTICE = "Ce message est trop volumineux pour être mis en forme sans bloquer la fenêtre : il est affiché en texte brut"
# What the notice says of the pictures: where the message's own are, that the remote ones are left out.
NOTICES = {PICTURES: NOTICE + ", et ses images sont parmi les pièces jointes.",
           REMOTE: NOTICE + ", sans ses images distantes.",
           LONG: NOTICE + "."}
# How WebKitGTK publishes a note (role=note): "comment" in AT-SPI 2.
NOTE_ROLES = ("comment", "note")


def heavy_messages():
    """As a newsletter tool sends them: 31,000 small elements with a named picture and one
    without a name, both referenced by cid:; as many with a picture from the web, a heading right
    after words; and a text part of 8,000 lines beside heavy markup."""
    markup = '<p>Début du corps lourd</p><p><img alt="Le plan" src="cid:plan@chantier"></p>' + "<span>x</span>" * 31_000
    pictures = ("From: Lettre <lettre@example.test>\nTo: %s\nSubject: %s\nDate: Sat, 30 Mar 2024 12:00:00 +0000\n"
                "Message-ID: <lourd-images@example.test>\nMIME-Version: 1.0\nContent-Type: multipart/related; boundary=\"rel\"\n\n"
                "--rel\nContent-Type: text/html; charset=utf-8\n\n%s\n"
                "--rel\nContent-Type: image/png\nContent-ID: <plan@chantier>\nContent-Transfer-Encoding: base64\n\n%s\n"
                "--rel\nContent-Type: image/png; name=\"facade.png\"\nContent-ID: <facade@chantier>\nContent-Transfer-Encoding: base64\n\n%s\n"
                "--rel--\n" % (USER["email"], PICTURES, markup, base64_lines(png(40, 30, (40, 120, 190))), base64_lines(png(20, 30, (190, 120, 40)))))
    remote = ("From: Marché <marche@example.test>\nTo: %s\nSubject: %s\nDate: Sat, 30 Mar 2024 12:30:00 +0000\n"
              "Message-ID: <lourd-distantes@example.test>\nMIME-Version: 1.0\nContent-Type: text/html; charset=utf-8\n\n"
              "<div>Lettre du marché, à suivre<h2>Le marché du lundi</h2><img alt=\"Étal\" src=\"https://images.example.test/etal.png\">"
              "</div>%s\n" % (USER["email"], REMOTE, "<span>y</span>" * 31_000))
    text = "".join("Ligne %05d du texte de repli.\n" % n for n in range(1, 8001))
    long_text = ("From: Rapport <rapport@example.test>\nTo: %s\nSubject: %s\nDate: Sat, 30 Mar 2024 13:00:00 +0000\n"
                 "Message-ID: <lourd-texte@example.test>\nMIME-Version: 1.0\nContent-Type: multipart/alternative; boundary=\"alt\"\n\n"
                 "--alt\nContent-Type: text/plain; charset=utf-8\n\n%s--alt\nContent-Type: text/html; charset=utf-8\n\n%s\n--alt--\n"
                 % (USER["email"], LONG, text, "<p>Rapport</p>" + "<i>z</i>" * 5_000))
    return [pictures.encode(), remote.encode(), long_text.encode()]


# At 1024 px an open conversation lies over the list, its way back to the list on top.
BACK_TO_LIST = """
const back = document.querySelector('article')?.closest('.absolute')?.querySelector(':scope > button');
if (back) back.click();
"""


def open_message(page, subject):
    page.execute(BACK_TO_LIST)
    page.wait_for_role("button", "~" + subject).click()
    page.wait_for_role("heading", subject)


def message_read(tree, until):
    """The open message's article as read over AT-SPI, once `until(reading)` holds."""
    def read():
        for role, _, node in tree.nodes():
            if role == "article":
                reading = tree.reading(node)
                return reading if until(reading) else None
        return None
    return wait_until(read, "the open message over AT-SPI", 60, 1)


def pieces(reading):
    """The body's text, in the objects that hold it: those after the notice and before the first
    control."""
    start = next((i for i, (r, *_) in enumerate(reading) if r in NOTE_ROLES), None)
    if start is None:
        return []
    found = []
    for role, _, text, node in reading[start + 1:]:
        if role in ("push button", "panel", "list"):
            break
        if text and not text.startswith(NOTICE):
            found.append((role, text, node))
    return found


def chars(reading):
    return sum(len(t) for _, t, _ in pieces(reading))


def lines_read(reading):
    return [int(n) for n in re.findall(r"Ligne (\d{5}) du texte de repli\.", "".join(t for _, t, _ in pieces(reading)))]


def button(reading, name):
    return next((node for role, n, _, node in reading if role == "push button" and n == name), None)


def reads_in_order(reading, shown, notice):
    """The notice first, as a note with its sentence; then lines 1 to `shown` and only those."""
    notes = [i for i, (r, *_) in enumerate(reading) if r in NOTE_ROLES]
    check(notes, "the notice is no note: %r" % [(r, n, t[:40]) for r, n, t, _ in reading[:12]])
    said = [t for _, _, t, _ in reading[notes[0]:notes[0] + 3] if t.startswith(NOTICE)]
    check(said == [notice], "the note reads %r, not %r" % (said, notice))
    read = lines_read(reading)
    check(read == list(range(1, shown + 1)), "the text read out of order: lines %r … %r" % (read[:3], read[-3:]))
    # A block per piece drawn (20,000 characters), no more: a reader does not go through dozens.
    count = len(pieces(reading))
    check(count <= 1 + chars(reading) // 10_000, "%d objects for the text" % count)


def focused(reading):
    import pyatspi
    return [(role, text, node) for role, _, text, node in reading if node.getState().contains(pyatspi.STATE_FOCUSED)]


def press(node):
    action = node.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    check(names, "the button has no action over AT-SPI")
    index = next((i for i, n in enumerate(names) if n in ("press", "click", "activate")), 0)
    check(action.doAction(index), "the button's action %r was refused" % names[index])


SHOW = """
const [notice, more] = arguments;
const at = notice ? [...document.querySelectorAll('article [role=note]')].find((n) => n.textContent === notice)
  : [...document.querySelectorAll('article button')].find((b) => b.textContent.trim() === more);
if (at) at.scrollIntoView({ block: notice ? 'start' : 'center' });
return Boolean(at);
"""


def at_size_on_screen(suite, page, scale):
    """The window at 1024×700 logical pixels, wholly on the screen for its pictures."""
    at_size(suite, page, scale)
    xvfb.xdotool(suite.env, "windowmove", geometry(suite, page)[0], "0", "0")


def look(suite, page, name):
    """The fallback pictured at its notice, then at its button; nothing there without room or
    covered."""
    for shown, notice in (("notice", NOTICES[LONG]), ("button", None)):
        wait_until(lambda: page.execute(SHOW, notice, MORE), "the %s in the message" % shown)
        suite.screenshot("%s-%s" % (name, shown), page)
        problems = page.execute(LAYOUT)["problems"]
        check(not problems, "%s at its %s: %s" % (name, shown, "\n  ".join(problems)))


def a_heavy_body_reads_as_its_notice_its_text_and_a_button(suite):
    for raw in heavy_messages():
        imap_append(suite, USER, "INBOX", raw)
    page = signed_in(suite, on_the_bus(suite), remember=False)
    at_size_on_screen(suite, page, 1)
    tree = Tree(page.pid)
    wait_until(lambda: tree.application(), "the program on the accessibility bus", 60, 1)
    go(page, "Mail")

    # Markup of 31,000 elements: the notice, the markup's text, then the pictures, each named.
    open_message(page, PICTURES)
    reading = message_read(tree, lambda r: chars(r) >= 31_000 and
                           any(n == "Pièces jointes" for _, n, _, _ in r))
    text = "".join(t for _, t, _ in pieces(reading))
    check(text.startswith("Début du corps lourd") and text.count("x") == 31_000, "the markup's text: %r…" % text[:60])
    reads_in_order(reading, 0, NOTICES[PICTURES])
    saves = [(n, node.description) for r, n, _, node in reading if r == "push button" and node.description.startswith("Enregistrer")]
    check([d for _, d in saves] == ["Enregistrer l’image PNG", "Enregistrer facade.png"] and saves[0][0].startswith("Image PNG")
          and saves[1][0].startswith("facade.png"), "the pictures among the attachments read %r" % saves)
    page.execute("document.querySelector('article ul[aria-label=\"Pièces jointes\"]').scrollIntoView({ block: 'center' })")
    suite.screenshot("heavy-x1-light-pictures", page)

    # Markup as heavy whose picture is on the web: the notice says it is left out, no attachment
    # is offered, and the heading that follows words starts a line of its own.
    open_message(page, REMOTE)
    reading = message_read(tree, lambda r: chars(r) >= 31_000)
    text = "".join(t for _, t, _ in pieces(reading))
    check(text.startswith("Lettre du marché, à suivre\nLe marché du lundi\n") and text.count("y") == 31_000,
          "the markup's text: %r…" % text[:60])
    reads_in_order(reading, 0, NOTICES[REMOTE])
    check(not any(n == "Pièces jointes" for _, n, _, _ in reading), "attachments offered for pictures on the web")
    wait_until(lambda: page.execute(SHOW, NOTICES[REMOTE], MORE), "the notice in the message")
    suite.screenshot("heavy-x1-light-remote", page)

    # A text of 248,000 characters: a page of it, then the button, whose action draws the next
    # page and leaves the reading where the new text begins.
    open_message(page, LONG)
    reading = message_read(tree, lambda r: button(r, MORE) is not None)
    shown = len(lines_read(reading))
    check(chars(reading) >= 100_000, "only %d characters before the button" % chars(reading))
    reads_in_order(reading, shown, NOTICES[LONG])
    look(suite, page, "heavy-x1-light")
    press(button(reading, MORE))
    reading = message_read(tree, lambda r: button(r, MORE) is not None and len(lines_read(r)) > shown)
    more = len(lines_read(reading))
    reads_in_order(reading, more, NOTICES[LONG])
    check(chars(reading) >= 200_000, "only %d characters after the button's action" % chars(reading))
    now = focused(reading)
    check(len(now) == 1 and now[0][1].startswith("Ligne %05d " % (shown + 1)),
          "the focus after the button is %r, not the line %d that follows" % ([(r, t[:40]) for r, t, _ in now], shown + 1))
    check(page.execute("const r = document.activeElement.getBoundingClientRect(); return r.top >= 0 && r.top < innerHeight"),
          "the text that follows is out of sight")
    set_theme(page, True, USER["displayName"])
    look(suite, page, "heavy-x1-dark")
    set_theme(page, False, USER["displayName"])
    page.quit()

    # At double scale, in both themes.
    page = signed_in(suite, {"GDK_SCALE": "2"}, remember=False)
    at_size_on_screen(suite, page, 2)
    go(page, "Mail")
    open_message(page, LONG)
    look(suite, page, "heavy-x2-light")
    set_theme(page, True, USER["displayName"])
    look(suite, page, "heavy-x2-dark")
    set_theme(page, False, USER["displayName"])
    page.quit()


def the_window_reads_as_a_screen_reader_hears_it(suite):
    page = suite.start_program(env=on_the_bus(suite))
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


# --- participants, rows and the days of a long event ----------------------------------------------

INVITATION = "Revue chantier Mercier"
SPAN = "Séminaire Mercier"
FOLDER = "Chantier Mercier"
OLD_FILE = "Ancien devis.txt"
# Each answer a participant can give, and the word it is shown and read by.
PARTICIPANTS = [("Bob Durand", "ORGANIZER", "ACCEPTED", "Bob Durand, organisateur, Accepté"),
                ("Claire Petit", "", "DECLINED", "Claire Petit, Refusé"),
                ("David Roux", "", "TENTATIVE", "David Roux, Peut-être"),
                ("Emma Blanc", "", "", "Emma Blanc, Sans réponse")]
DAYS = ("lundi", "mardi", "mercredi", "jeudi", "vendredi", "samedi", "dimanche")
MONTHS = ("janvier", "février", "mars", "avril", "mai", "juin", "juillet", "août", "septembre", "octobre", "novembre",
          "décembre")


def spoken_day(day):
    return "%s %d %s %d" % (DAYS[day.weekday()], day.day, MONTHS[day.month - 1], day.year)


def seed_people_rows_and_days(suite):
    """As other people and programs leave them: an invitation answered in every way, a three-day
    seminar from Wednesday to Friday of this week, a reply of two attachments in an unread
    conversation, a folder of files with a favourite and a sub-folder, and a file last changed two
    weeks ago put in the trash today from the web."""
    from harness import AGENDA, dav, make_dav_collections
    make_dav_collections(suite)
    now = datetime.datetime.now().astimezone()
    utc = lambda t: t.astimezone(datetime.timezone.utc).strftime("%Y%m%dT%H%M%SZ")  # noqa: E731
    start = now.replace(hour=16, minute=0, second=0, microsecond=0)
    lines = ["BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//Autre agenda//FR", "METHOD:REQUEST", "BEGIN:VEVENT",
             "UID:atspi-revue-mercier", "DTSTAMP:" + utc(now), "DTSTART:" + utc(start),
             "DTEND:" + utc(start + datetime.timedelta(hours=1)), "SUMMARY:" + INVITATION, "SEQUENCE:0",
             "ORGANIZER;CN=Bob Durand:mailto:bob@example.test"]
    for name, role, answer, _ in PARTICIPANTS:
        lines.append("ATTENDEE;CN=%s%s:mailto:%s@example.test" % (name, ";PARTSTAT=" + answer if answer else "",
                                                                   name.split()[0].lower()))
    lines += ["ATTENDEE;CN=%s;PARTSTAT=NEEDS-ACTION;RSVP=TRUE:mailto:%s" % (USER["displayName"], USER["email"]),
              "END:VEVENT", "END:VCALENDAR", ""]
    monday = now.date() - datetime.timedelta(days=now.weekday())
    first = monday + datetime.timedelta(days=2)
    seminar = ["BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//Autre agenda//FR", "BEGIN:VEVENT", "UID:atspi-seminaire",
               "DTSTAMP:" + utc(now), "DTSTART;VALUE=DATE:" + first.strftime("%Y%m%d"),
               "DTEND;VALUE=DATE:" + (first + datetime.timedelta(days=3)).strftime("%Y%m%d"), "SUMMARY:" + SPAN,
               "END:VEVENT", "END:VCALENDAR", ""]
    for name, text in (("revue-mercier.ics", lines), ("seminaire.ics", seminar)):
        status, _, answer = dav(suite, "PUT", AGENDA + name, "\r\n".join(text), {"Content-Type": "text/calendar; charset=utf-8"})
        check(status == 201, "PUT of %s answered %d %s" % (name, status, answer))

    date = email.utils.formatdate(localtime=True)
    imap_append(suite, USER, "INBOX", (
        "From: Manon Mercier <manon@example.test>\nTo: %s\nSubject: Devis Mercier\nDate: %s\n"
        "Message-ID: <atspi.devis@example.test>\nMIME-Version: 1.0\nContent-Type: text/plain; charset=utf-8\n\n"
        "Bonjour,\nvoici le devis demandé.\n" % (USER["email"], date)).encode())
    parts = "".join("--mix\nContent-Type: application/pdf; name=\"%s\"\nContent-Disposition: attachment; filename=\"%s\"\n"
                    "Content-Transfer-Encoding: base64\n\n%s\n" % (n, n, base64_lines(b"%PDF-1.4 " + n.encode()))
                    for n in ("devis-mercier.pdf", "plan-mercier.pdf"))
    imap_append(suite, USER, "INBOX", (
        "From: Manon Mercier <manon@example.test>\nTo: %s\nSubject: Re: Devis Mercier\nDate: %s\n"
        "Message-ID: <atspi.devis.2@example.test>\nIn-Reply-To: <atspi.devis@example.test>\n"
        "References: <atspi.devis@example.test>\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"mix\"\n\n"
        "--mix\nContent-Type: text/plain; charset=utf-8\n\nLe devis et le plan sont joints.\n%s--mix--\n"
        % (USER["email"], date, parts)).encode())

    for n in range(1, 7):
        suite.cloud("seed", USER["id"], "%s/Devis lot %d.txt" % (FOLDER, n), {"content": "Devis du lot %d\n" % n})
    suite.cloud("seed", USER["id"], FOLDER + "/Plan général.txt", {"content": "Plan\n", "favorite": True})
    suite.cloud("seed", USER["id"], FOLDER + "/Photos", {"folder": True})
    weeks_ago = (time.time() - 14 * 86400) * 1000
    suite.cloud("seed", USER["id"], OLD_FILE, {"content": "Devis de l’an passé\n", "modified": weeks_ago})
    suite.cloud("trash", USER["id"], OLD_FILE)


def spaced(text):
    """What is read: the text of an object, without the objects it embeds, its spaces as heard."""
    return re.sub(r"\s+,", ",", re.sub(r"\s+", " ", text.replace("\ufffc", ""))).strip()


def named_with(tree, role, pattern):
    wanted = re.compile(pattern)
    return [spaced(n) for r, n, _ in tree.nodes() if r == role and wanted.search(n)]


def drive_rows(tree):
    """The names of the listing's rows, its head's left out (the row of column headers)."""
    found = []
    for role, name, node in tree.nodes():
        if role == "table row":
            try:
                heads = [node.getChildAtIndex(i).getRoleName() for i in range(node.childCount)]
            except Exception:  # noqa: BLE001: gone while read (a redraw)
                continue
            if "column header" not in heads:
                found.append(spaced(name))
    return found


def rows_read(tree, count, what):
    """The listing's `count` rows once read, or what was read instead."""
    seen = []

    def read():
        seen[:] = drive_rows(tree)
        return list(seen) if len(seen) == count else None
    try:
        return wait_until(read, what, 60, 1)
    except TestFailure:
        raise TestFailure("%s: %d rows instead of %d, %r" % (what, len(seen), count, seen)) from None


def reads_people_rows_and_days(suite, page, tree, tag):
    """Participants, a mail row, drive rows and the seminar's days, read over AT-SPI and pictured."""
    # The conversation's row: unread first, the sender once, the counts with their words.
    go(page, "Mail")
    row = wait_until(lambda: named_with(tree, "push button", "Devis Mercier"), "the conversation's row over AT-SPI", 60, 1)
    check(len(row) == 1 and re.fullmatch(r"Non lu, Manon Mercier, 2 messages, \d\d:\d\d, Devis Mercier, "
                                         r"Le devis et le plan sont joints\.?, 2 pièces jointes", row[0]),
          "the conversation's row reads %r" % row)
    check(row[0].count("Manon Mercier") == 1, "the sender read twice: %r" % row[0])
    suite.screenshot("rows-mail-" + tag, page)

    # Every row of a folder named by what it shows; the trash's by when the file went there.
    show_drive(page)
    within(page, page.by_role("navigation", "Sections"), "button", "Accueil").click()
    open_folder(page, FOLDER)
    expected = ["Photos, dossier"] + ["Devis lot %d.txt" % n for n in range(1, 7)] + ["Plan général.txt, favori"]
    rows = rows_read(tree, len(expected), "the folder's rows over AT-SPI")
    for start, row in zip(expected, rows):
        check(row.startswith(start + ", ") and (re.search(r", \d\d:\d\d, \d+ o$", row) or re.search(r", \d\d:\d\d$", row) and "dossier" in row),
              "the row of %r reads %r" % (start, row))
    suite.screenshot("rows-drive-" + tag, page)
    page.by_role("button", "Corbeille").click()
    wait_listed(page, OLD_FILE)
    now = datetime.datetime.now().astimezone()
    trash = rows_read(tree, 1, "the trash's rows over AT-SPI")
    check(len(trash) == 1 and re.fullmatch(re.escape(OLD_FILE) + r", Supprimé (\d\d):(\d\d), \d+ o", trash[0]),
          "the trash's row reads %r" % trash)
    hour, minute = map(int, re.search(r"Supprimé (\d\d):(\d\d)", trash[0]).groups())
    check(abs((now.hour * 60 + now.minute) - (hour * 60 + minute)) <= 30, "deleted at %02d:%02d, not now" % (hour, minute))
    suite.screenshot("rows-trash-" + tag, page)

    # The seminar's three days, each column's piece by its own day; then the month.
    go(page, "Agenda")
    page.wait_for_role("radio", "Semaine").click()
    monday = now.date() - datetime.timedelta(days=now.weekday())
    days = [monday + datetime.timedelta(days=2 + n) for n in range(3)]
    wanted = ["%s, %s, toute la journée, jour %d sur 3" % (SPAN, spoken_day(day), n + 1) for n, day in enumerate(days)]
    for view in ("Semaine", "Mois"):
        page.wait_for_role("radio", view).click()
        pieces = wait_until(lambda: (lambda p: p if len(p) == 3 else None)(
            [n for r, n, _ in tree.nodes() if r in ("push button", "toggle button") and n.startswith(SPAN + ", ")]),
            "the seminar's three days in the %s over AT-SPI" % view, 60, 1)
        check(sorted(pieces) == sorted(wanted), "the seminar's days in the %s read %r" % (view, pieces))
        suite.screenshot("days-%s-%s" % (view.lower(), tag), page)

    # The invitation's participants, each with its answer in words, seen and heard.
    page.wait_for_role("radio", "Semaine").click()
    page.wait_for_role("button", "~" + INVITATION).click()
    page.wait_for_role("group", "Votre réponse")

    def participants():
        for role, name, node in tree.nodes():
            if name == "Participants" and role != "heading":
                items = [spaced(t) for r, _, t, _ in tree.reading(node) if r == "list item"]
                return items if len(items) == len(PARTICIPANTS) + 1 else None
        return None
    items = wait_until(participants, "the participants over AT-SPI", 60, 1)
    check(items == [heard for *_, heard in PARTICIPANTS] + ["%s, Sans réponse" % USER["displayName"]],
          "the participants read %r" % items)
    seen = page.execute("""
      const list = [...document.querySelectorAll('section[aria-label="Participants"] li')];
      return list.map((li) => [...li.querySelectorAll('span')].filter((s) => !s.closest('.sr-only') && s.children.length === 0
        && s.getClientRects().length && s.textContent.trim()).map((s) => s.textContent.trim()).at(-1));
    """)
    check(seen == [heard.rsplit(", ", 1)[1] for *_, heard in PARTICIPANTS] + ["Sans réponse"], "the answers shown: %r" % seen)
    icons = page.execute("""
      return [...document.querySelectorAll('section[aria-label="Participants"] li')].map((li) => li.querySelector('svg')?.innerHTML);
    """)
    check(len(set(icons[1:4])) == 3, "two answers share a sign: %r" % icons[1:4])
    suite.screenshot("participants-" + tag, page)
    problems = page.execute(LAYOUT)["problems"]
    check(not problems, "the invitation at %s: %s" % (tag, "\n  ".join(problems)))


def participants_rows_and_the_days_of_a_long_event_read_as_they_look(suite):
    seed_people_rows_and_days(suite)
    for scale, dark, tag in ((1, False, "x1-light"), (2, True, "x2-dark")):
        env = dict(on_the_bus(suite), **({"GDK_SCALE": "2"} if scale == 2 else {}))
        page = signed_in(suite, env, remember=False)
        at_size_on_screen(suite, page, scale)
        set_theme(page, dark, USER["displayName"])
        tree = Tree(page.pid)
        wait_until(lambda: tree.application(), "the program on the accessibility bus", 60, 1)
        reads_people_rows_and_days(suite, page, tree, tag)
        set_theme(page, False, USER["displayName"])
        page.quit()


if __name__ == "__main__":
    # The heavy body first: it signs in without remembering, so the demonstration is offered next.
    run_suite([a_heavy_body_reads_as_its_notice_its_text_and_a_button, participants_rows_and_the_days_of_a_long_event_read_as_they_look,
               the_window_reads_as_a_screen_reader_hears_it],
              screen="2100x1450")
