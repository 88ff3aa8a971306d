#!/usr/bin/python3
"""Every module of the real window at the smallest supported size, 1024×700, at scale 1 and at
GDK_SCALE=2 (the same logical size on a screen twice as dense), in both themes: every control the
window shows has room and is the element a click at its centre reaches (nothing lies over it),
and the text columns keep enough width to be read. The states that need the most room are opened:
the cloud's information panel beside a long name, a task's detail, a month with crowded days, the
week with an event's detail. Against the real peers: the finished upload panel at the bottom of a
long folder leaves "Afficher la suite" clickable, and changing mail folder shows the new folder from
its top."""
import email.utils
import os
import time

from cloud_steps import cloud_drive, drag_onto_window, open_folder, pick_in_dialog, write
from harness import USER, check, geometry, go, imap, in_application, run_suite, set_theme, signed_in, wait_until
import session as xvfb

DEMO_BUTTON = "Continuer en mode démonstration"
DEMO_OWNER = "Julien Marchal"
SIZE = (1024, 700)

# What has no room or lies under something else in the window as shown. A control is anything a
# user points at; each is looked at where it is visible (inside every scrolling box that holds it),
# and a click at the centre of that part must reach it. A dialog open makes the rest inert: only
# its content is looked at then. Texts cut by an ellipsis must keep a few letters.
LAYOUT = r"""
const MIN_SIDE = 12, MIN_TEXT = 44;
const problems = [];
const describe = (el) => {
  const name = (el.getAttribute('aria-label') || el.getAttribute('placeholder') || el.textContent || el.getAttribute('title') || '')
    .replace(/\s+/g, ' ').trim().slice(0, 50);
  return el.tagName.toLowerCase() + (el.getAttribute('role') ? '[' + el.getAttribute('role') + ']' : '') + ' "' + name + '"';
};
const dialogs = Array.from(document.querySelectorAll('[role=dialog], [role=alertdialog]')).filter((d) => d.getClientRects().length);
const scope = dialogs.length ? dialogs[dialogs.length - 1] : document.body;
const visiblePart = (el) => {
  let r = el.getBoundingClientRect();
  let box = { l: r.left, t: r.top, r: r.right, b: r.bottom };
  const clip = (c) => { box = { l: Math.max(box.l, c.left), t: Math.max(box.t, c.top), r: Math.min(box.r, c.right), b: Math.min(box.b, c.bottom) }; };
  clip({ left: 0, top: 0, right: innerWidth, bottom: innerHeight });
  for (let p = el.parentElement; p; p = p.parentElement) {
    const s = getComputedStyle(p);
    if (s.overflowX === 'visible' && s.overflowY === 'visible') continue;
    // Its inside, without its scroll bars: a click there scrolls, it reaches nothing below.
    const b = p.getBoundingClientRect();
    const left = b.left + p.clientLeft, top = b.top + p.clientTop;
    clip({ left, top, right: left + p.clientWidth, bottom: top + p.clientHeight });
  }
  return box;
};
const hidden = (el) => {
  for (let p = el; p; p = p.parentElement) {
    if (p.getAttribute('aria-hidden') === 'true' || p.inert) return true;
    const s = getComputedStyle(p);
    if (s.visibility === 'hidden' || s.opacity === '0') return true;
  }
  return false;
};
const overPanel = (hit, el) => {
  for (let p = hit; p && p !== document.body; p = p.parentElement) {
    const s = getComputedStyle(p);
    if (s.position === 'absolute' && Number(s.zIndex) >= 10 && !p.contains(el)) return true;
  }
  return false;
};
// What a box that does not scroll cuts away: a text it hides entirely is lost without a word.
const clippedAway = (el) => {
  const r = el.getBoundingClientRect();
  for (let p = el.parentElement; p; p = p.parentElement) {
    const s = getComputedStyle(p);
    // Inside a box that scrolls, what is out of sight is a scroll away.
    if ([s.overflowX, s.overflowY].some((v) => v === 'auto' || v === 'scroll')) return null;
    if (![s.overflowX, s.overflowY].some((v) => v === 'hidden' || v === 'clip')) continue;
    const c = p.getBoundingClientRect();
    if (r.top >= c.bottom - 1 || r.bottom <= c.top + 1 || r.left >= c.right - 1 || r.right <= c.left + 1) return p;
  }
  return null;
};
const controls = scope.querySelectorAll('button, a[href], input:not([type=hidden]), select, textarea, [role=button], [role=tab], [role=checkbox], [role=radio], [role=switch], [role=menuitem], [role=option], [role=gridcell], [role=row][tabindex], [role=separator][tabindex]');
for (const el of controls) {
  if (!el.getClientRects().length || hidden(el)) continue;
  const r = el.getBoundingClientRect();
  const part = visiblePart(el);
  const w = part.r - part.l, h = part.b - part.t;
  // Scrolled out of its box: a user scrolls to it; nothing to judge here.
  if (w <= 0 || h <= 0) continue;
  // A split view's handle is a thin line by design.
  const thin = el.type === 'checkbox' || el.type === 'radio' || el.getAttribute('role') === 'separator';
  if (!thin && (r.width < MIN_SIDE || r.height < MIN_SIDE)) {
    // A visually hidden input behind its drawn box (the kit's check boxes) is reached through it.
    if (!(el.tagName === 'INPUT' && (r.width <= 1 || r.height <= 1))) problems.push('no room: ' + describe(el) + ' is ' + Math.round(r.width) + '×' + Math.round(r.height));
    continue;
  }
  // Only partly shown at a box's edge: judged once scrolled into view.
  if (w < Math.min(r.width, 24) - 1 || h < Math.min(r.height, 12) - 1) continue;
  const x = (part.l + part.r) / 2, y = (part.t + part.b) / 2;
  const hit = document.elementFromPoint(x, y);
  if (!hit) continue;
  // A detail the user opened over the view (its own close control at hand) lies over the view by
  // design; a floating box fixed to the window (the upload panel) does not.
  if (overPanel(hit, el)) continue;
  // The box that holds it, at its own scroll bar (an overlay one, drawn over the content's edge).
  if (hit.contains(el) && [getComputedStyle(hit).overflowX, getComputedStyle(hit).overflowY].some((v) => v === 'auto' || v === 'scroll')) continue;
  const label = hit.closest('label');
  const reached = el === hit || el.contains(hit) || hit.contains(el) && getComputedStyle(hit).pointerEvents !== 'none' && hit.tagName === 'LABEL'
    || (label && (label.contains(el) || label.htmlFor === el.id));
  if (!reached) problems.push('covered: ' + describe(el) + ' at ' + Math.round(x) + ',' + Math.round(y) + ' lies under ' + describe(hit));
}
// Texts that an ellipsis cuts to a few letters, and table columns left without width.
for (const el of scope.querySelectorAll('*')) {
  if (el.childElementCount > 2 || !el.getClientRects().length || hidden(el)) continue;
  const s = getComputedStyle(el);
  const text = (el.textContent || '').trim();
  if (s.textOverflow === 'ellipsis' && el.scrollWidth > el.clientWidth + 1 && text.length > 4) {
    const part = visiblePart(el);
    if (part.r - part.l > 0 && part.b - part.t > 0 && el.clientWidth < MIN_TEXT) problems.push('cut: ' + describe(el) + ' shows ' + el.clientWidth + ' px of ' + el.scrollWidth);
  }
}
for (const el of scope.querySelectorAll('span, p, div, li, dd, dt, td, th, h1, h2, h3, button, a')) {
  if (el.childElementCount > 0 || !(el.textContent || '').trim() || !el.getClientRects().length || hidden(el)) continue;
  const r = el.getBoundingClientRect();
  if (r.width <= 1 || r.height <= 1) continue; // visually hidden, for screen readers
  const by = clippedAway(el);
  if (by) problems.push('clipped away: ' + describe(el) + ' inside ' + describe(by));
}
for (const cell of scope.querySelectorAll('th, td, [role=columnheader]')) {
  if (!cell.getClientRects().length || hidden(cell)) continue;
  const w = cell.getBoundingClientRect().width;
  if ((cell.textContent || '').trim() && w < MIN_TEXT) problems.push('no room: column ' + describe(cell) + ' is ' + Math.round(w) + ' px wide');
}
return { problems: Array.from(new Set(problems)), width: innerWidth, height: innerHeight, scale: devicePixelRatio };
"""


def at_size(suite, page, scale):
    """The main window at SIZE logical pixels (the X server counts physical ones)."""
    window, _, _ = geometry(suite, page)
    # At the screen's corner: at double scale the window is nearly as large as the screen, and a
    # screenshot of it placed where it opened would cut its right and bottom off.
    xvfb.xdotool(suite.env, "windowmove", window, "0", "0")
    xvfb.xdotool(suite.env, "windowsize", window, str(SIZE[0] * scale), str(SIZE[1] * scale))
    wait_until(lambda: page.execute("return [innerWidth, innerHeight, devicePixelRatio]") == [SIZE[0], SIZE[1], scale],
               "the window at %d×%d logical pixels, scale %d (it is %r)" % (
                   SIZE[0], SIZE[1], scale, page.execute("return [innerWidth, innerHeight, devicePixelRatio]")))


class Layout:
    def __init__(self, suite, page, tag):
        self.suite, self.page, self.tag, self.problems = suite, page, tag, []

    def screen(self, name):
        self.page.frames()
        self.suite.screenshot("%s-%s" % (self.tag, name), self.page)
        found = self.page.execute(LAYOUT)
        for problem in found["problems"]:
            print("      %s %s: %s" % (self.tag, name, problem), flush=True)
        self.problems += ["%s %s: %s" % (self.tag, name, p) for p in found["problems"]]

    def passed(self):
        check(not self.problems, "%d layout findings:\n  %s" % (len(self.problems), "\n  ".join(self.problems[:80])))


def click(page, role, name):
    page.wait_for_role(role, name).click()


def walk_modules(page, layout):
    go(page, "Accueil")
    # The greeting follows the hour: « Bonjour », « Bon après-midi » or « Bonsoir ».
    page.wait_for_role("heading", "~Bon")
    layout.screen("home")

    go(page, "Mail")
    page.wait_for_text("~Votre relevé de compte d’août est disponible")
    layout.screen("mail")
    page.wait_for_text("Votre relevé de compte d’août est disponible").click()
    page.wait_for_role("button", "Répondre")
    layout.screen("mail-conversation")

    go(page, "Cloud")
    page.wait_for_text("Chantiers 2026")
    layout.screen("cloud")
    row = page.wait_until(lambda: page.execute(
        "const row = Array.from(document.querySelectorAll('[role=grid] tbody tr')).find((r) => !/—/.test(r.textContent));"
        " return row ? row.querySelector('td') : null"),
        "a file in the drive")
    row.click()
    page.wait_until(lambda: page.css("aside[aria-label=Informations]"), "the information panel")
    layout.screen("cloud-information")
    # The trash's entries, with their own buttons at the panel's foot.
    page.wait_until(lambda: page.execute(
        "return [...(document.querySelector('nav[aria-label=Sections]')?.querySelectorAll('button') ?? [])]"
        ".find((b) => b.textContent.trim() === 'Corbeille') || null"), "the trash's section").click()
    page.wait_for_text("~Ces éléments ont été supprimés.")
    # A row of the trash itself, named by a file only the trash holds: until the trash's listing is
    # read the grid still shows the folder's rows, which the trash's then replace (on a loaded
    # machine a click on one of them found it gone).
    page.wait_until(lambda: page.execute(
        "return [...document.querySelectorAll('[role=grid] tbody tr')]"
        ".find((tr) => tr.textContent.includes('Devis_Rousseau_2026-05_v1.pdf'))?.querySelector('td') || null"),
        "a trashed entry").click()
    page.wait_until(lambda: page.by_role("button", "Restaurer"), "the trash's buttons in the panel")
    layout.screen("cloud-trash")

    go(page, "Agenda")
    page.wait_for_text("~31 août")
    layout.screen("calendar-week")
    event = page.wait_until(lambda: page.execute(
        "return document.querySelector('[data-testid=time-grid] [data-event]') || null"), "an event in the week")
    event.click()
    page.wait_for_role("button", "Fermer le détail")
    layout.screen("calendar-week-detail")
    click(page, "button", "Fermer le détail")
    click(page, "radio", "Mois")
    page.wait_for_text("lun")
    layout.screen("calendar-month")
    click(page, "radio", "Jour")
    layout.screen("calendar-day")
    click(page, "radio", "Agenda")
    layout.screen("calendar-agenda")
    click(page, "radio", "Semaine")

    go(page, "Tâches")
    click(page, "button", "Toutes")
    task = page.wait_until(lambda: page.execute(
        "return Array.from(document.querySelectorAll('main li button, main [role=row] button')).find((b) => b.textContent.trim().length > 20) || null"),
        "a task")
    layout.screen("tasks")
    task.click()
    page.wait_for_role("textbox", "Titre de la tâche")
    layout.screen("tasks-detail")

    go(page, "Contacts")
    page.wait_for_text("Claire Verdier")
    layout.screen("contacts")
    go(page, "Docs")
    layout.screen("docs")
    go(page, "Photos")
    page.wait_for_text("~photos et vidéos")
    layout.screen("photos")


def demonstration(suite, scale):
    env = {"GDK_SCALE": str(scale)} if scale != 1 else None
    page = suite.start_program(env=env)
    wait_until(lambda: page.by_role("button", DEMO_BUTTON) or in_application(page), "the sign-in screen")
    at_size(suite, page, scale)
    if not in_application(page):
        page.by_role("button", DEMO_BUTTON).click()
        wait_until(lambda: in_application(page), "the demonstration")
    page.wait_for_role("button", "~" + DEMO_OWNER)
    # A folder dropped on the window is refused: the upload panel that says so stays through the
    # walk, and must leave every control of every screen within reach.
    folder = suite.path("depot-x%d" % scale, "Chantier Verdier")
    os.makedirs(folder, exist_ok=True)
    drag_onto_window(suite, folder)
    page.wait_for_text("1 fichier non envoyé")
    problems = []
    for dark, theme in ((False, "light"), (True, "dark")):
        set_theme(page, dark, DEMO_OWNER)
        layout = Layout(suite, page, "x%d-%s" % (scale, theme))
        walk_modules(page, layout)
        problems += layout.problems
    # It closes, refusal and all.
    panel = page.css('aside[aria-label="Envois de fichiers"]')
    closing = page.execute("return [...arguments[0].querySelectorAll('button')].find((b) => b.textContent.trim() === 'Fermer')", panel)
    closing.click()
    wait_until(lambda: page.css('aside[aria-label="Envois de fichiers"]') is None, "the upload panel to close")
    page.quit()
    check(not problems, "%d layout findings:\n  %s" % (len(problems), "\n  ".join(problems[:80])))


def append_many(suite, folder, count, subject):
    """`count` messages in one IMAP session, one a day back from today, the newest numbered 1."""
    box = imap(suite, USER)
    try:
        now = time.time()
        for n in range(count, 0, -1):
            raw = ("From: Claire Verdier <claire@verdier.example>\nTo: %s\nSubject: %s %d\nDate: %s\n"
                   "Message-ID: <%s-%d@verdier.example>\nContent-Type: text/plain; charset=utf-8\n\nMessage %d.\n" % (
                       USER["email"], subject, n, email.utils.formatdate(now - n * 3600 * 7), subject.replace(" ", "-"), n, n))
            check(box.append(folder, None, None, raw.replace("\n", "\r\n").encode())[0] == "OK", "APPEND refused")
    finally:
        box.logout()


def list_scroller(page):
    return page.execute("return document.querySelector('main section[aria-label]')?.closest('.overflow-y-auto') || null")


def a_long_folder_ends_clear_of_the_upload_panel_and_folders_open_at_their_top(suite):
    scans = 540
    for n in range(scans):
        suite.cloud("seed", USER["id"], "Scans/scan-%03d.pdf" % n, {"content": "scan %d\n" % n})
    append_many(suite, "INBOX", 90, "Relevé de chantier")
    append_many(suite, "Sent", 60, "Réponse chantier")
    page = cloud_drive(suite)
    at_size(suite, page, 1)
    layout = Layout(suite, page, "peers")
    open_folder(page, "Scans")
    page.wait_for_role("button", "Afficher la suite")

    # A file sent into that folder: the finished panel stays at the bottom right until closed.
    picked = suite.path("envoi", "bordereau.txt")
    write(picked, "Bordereau de livraison\n")
    page.by_role("button", "Nouveau").click()
    item = page.wait_for_role("menuitem", "~Déposer des fichiers")
    pick_in_dialog(suite, page, item.click, picked)
    page.wait_for_text("1 fichier traité")
    zone = page.wait_until(lambda: page.execute(
        "return document.querySelector('[role=grid][aria-label=Fichiers]')?.closest('.overflow-y-auto') || null"), "the listing")

    # Scrolled to the end as the wheel does, then reached from the keyboard: nothing lies over the button.
    page.execute("arguments[0].scrollTop = arguments[0].scrollHeight", zone)
    layout.screen("long-folder-end")
    more = page.wait_for_role("button", "Afficher la suite")
    page.execute("arguments[0].scrollTop = 0; arguments[1].focus()", zone, more)
    layout.screen("long-folder-focused")
    # A real click (WebDriver's refuses a point another element takes) draws the rest.
    more.click()
    wait_until(lambda: page.by_role("button", "Afficher la suite") is None, "the rest of the folder")
    check(page.execute("return document.querySelectorAll('[role=grid] tbody tr').length") == scans + 1,
          "the folder does not show its %d entries" % (scans + 1))
    panel = page.css('aside[aria-label="Envois de fichiers"]')
    page.execute("return Array.from(arguments[0].querySelectorAll('button')).find((b) => b.textContent.trim() === 'Fermer')", panel).click()
    wait_until(lambda: page.css('aside[aria-label="Envois de fichiers"]') is None, "the upload panel to close")
    layout.passed()

    # Another mail folder opens at its top, its newest message in sight.
    go(page, "Mail")
    page.wait_for_text("Relevé de chantier 1")
    scroller = page.wait_until(lambda: list_scroller(page), "the conversation list")
    page.execute("arguments[0].scrollTop = arguments[0].scrollHeight", scroller)
    wait_until(lambda: page.execute("return arguments[0].scrollTop", scroller) > 500, "the inbox scrolled down")
    page.wait_for_role("button", "~Envoyés").click()
    newest = page.wait_for_text("~Réponse chantier 1")
    page.frames()
    scroller = list_scroller(page)
    check(page.execute("return arguments[0].scrollTop", scroller) == 0, "Envoyés opened %s px down" % page.execute(
        "return arguments[0].scrollTop", scroller))
    check(page.execute("const r = arguments[0].getBoundingClientRect(), s = arguments[1].getBoundingClientRect();"
                       " return r.top >= s.top && r.bottom <= s.bottom", newest, scroller), "the newest sent message is out of sight")
    suite.screenshot("peers-sent-at-top", page)
    page.quit()


def every_module_has_room_at_1024(suite):
    demonstration(suite, 1)


def every_module_has_room_at_double_scale(suite):
    demonstration(suite, 2)


if __name__ == "__main__":
    run_suite([every_module_has_room_at_1024, every_module_has_room_at_double_scale,
               a_long_folder_ends_clear_of_the_upload_panel_and_folders_open_at_their_top], screen="2100x1450")
