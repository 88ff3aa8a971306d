#!/usr/bin/python3
"""Keyboard and screen-reader use of the real program. Every screen, in both themes, audited with
axe-core put into the window (contrast, grids and lists whose parts are where their roles need
them, allowed attributes, names holding their visible text, unique landmarks, headings in order,
everything inside a landmark); then a day walked
with the keyboard alone against the real peers (sign in, the modules, a reply, a share closed with
Escape, an event and a task, a palette result), the focused element checked after each step and
photographed, each screen it reaches audited too."""
import datetime
import email.utils

from atspi import BACK_TO_LIST
from harness import (AGENDA, CONTROL, ENTER, ESCAPE, USER, audit, check, dav, go, imap, imap_append, in_application,
                     make_dav_collections, on_sign_in_screen, press, run_suite, set_theme, signed_in, type_at_caret, wait_until)
from layout import at_size

DEMO_BUTTON = "Continuer en mode démonstration"
DEMO_OWNER = "Julien Marchal"
TAB, SHIFT, DOWN, RIGHT, END, HOME = "\ue004", "\ue008", "\ue015", "\ue014", "\ue010", "\ue011"

# What the focused element is, as the checks below read it.
FOCUSED = r"""
const el = document.activeElement;
if (!el || el === document.body) return { tag: 'body' };
const text = (e) => (e.textContent || '').replace(/\s+/g, ' ').trim();
return { tag: el.tagName.toLowerCase(), role: el.getAttribute('role') || '', name: (el.getAttribute('aria-label') || text(el)).slice(0, 120),
         inDialog: (el.closest('[role=dialog]') || {}).ariaLabel || (el.closest('[role=dialog]') ? 'dialog' : ''),
         dialogName: (() => { const d = el.closest('[role=dialog]'); if (!d) return ''; const by = d.getAttribute('aria-labelledby');
                              return d.getAttribute('aria-label') || (by && text(document.getElementById(by) || document.body)) || ''; })(),
         inMain: !!el.closest('main'), conversation: !!el.closest('[data-conversation]') };
"""
ANNOUNCED = "return (document.querySelector('main [aria-live=polite]') || {}).textContent || ''"


def focused(page):
    return page.execute(FOCUSED)


def wait_focus(page, what, test):
    """Waits until the focused element passes `test`, and answers it."""
    return wait_until(lambda: test(focused(page)) and focused(page), "the focus on %s (it is on %r)" % (what, focused(page)))


def heading_focused(page, text):
    return wait_focus(page, "the heading %r" % text, lambda f: f["tag"] == "h1" and f["inMain"] and text in f["name"])


class Audit:
    def __init__(self, suite, page, whole=False):
        self.suite, self.page, self.problems, self.screens, self.whole = suite, page, [], 0, whole

    def screen(self, name):
        self.page.frames()
        self.suite.screenshot(name, self.page)
        found = audit(self.page, name, self.whole)
        for problem in found:
            print("      audit:", problem, flush=True)
        self.problems += found
        self.screens += 1

    def passed(self):
        check(not self.problems, "%d audit findings on %d screens:\n  %s" % (
            len(self.problems), self.screens, "\n  ".join(self.problems[:60])))


def click(page, role, name):
    page.wait_for_role(role, name).click()


def dialog_screen(page, screens, opener, dialog, name, what):
    """Opens a dialog from the button `opener`, audits it as screen `name`, closes it with Escape."""
    click(page, "button", opener)
    page.wait_for_role("dialog", dialog)
    screens.screen(name)
    press(page, ESCAPE)
    wait_until(lambda: page.by_role("dialog") is None, "the %s to close" % what)


def module(page, label):
    nav = page.wait_for_role("navigation", "Navigation principale")
    button = page.wait_until(lambda: page.execute(
        "const [nav, label] = arguments; return Array.from(nav.querySelectorAll('button')).find((b) =>"
        " b.getClientRects().length && (b.getAttribute('aria-label') || b.textContent).trim().startsWith(label)) || null", nav, label),
        "the module %r" % label)
    button.click()


def every_screen_passes_the_audit(suite):
    page = suite.start_program()
    screens = Audit(suite, page)
    page.wait_for_role("button", DEMO_BUTTON)
    screens.screen("sign-in")
    page.by_role("button", DEMO_BUTTON).click()
    wait_until(lambda: in_application(page), "the demonstration")
    page.wait_for_role("button", "~" + DEMO_OWNER)
    for dark, theme in ((False, "light"), (True, "dark")):
        set_theme(page, dark, DEMO_OWNER)
        module(page, "Accueil")
        page.wait_for_role("heading", "~Julien")
        screens.screen("home-" + theme)

        module(page, "Mail")
        page.wait_for_text("Votre relevé de compte d’août est disponible").click()
        page.wait_for_role("button", "~Répondre")
        screens.screen("mail-" + theme)

        module(page, "Cloud")
        page.wait_for_text("Chantiers 2026")
        screens.screen("cloud-list-" + theme)
        click(page, "radio", "Grille")
        page.wait_for_role("listbox", "Fichiers")
        screens.screen("cloud-grid-" + theme)
        click(page, "radio", "Liste")
        first_file = page.wait_until(lambda: page.execute(
            "const tr = Array.from(document.querySelectorAll('tbody tr')).find((tr) => !tr.textContent.includes('—')); return tr ? tr.querySelector('td') : null"),
            "a file in the listing")
        first_file.click()
        page.wait_until(lambda: page.css('aside[aria-label="Informations"]'), "the information panel")
        screens.screen("cloud-information-" + theme)
        dialog_screen(page, screens, "Partager", "~Partager", "cloud-share-" + theme, "share dialog")

        module(page, "Agenda")
        page.wait_for_text("Point d’équipe du lundi")
        screens.screen("calendar-week-" + theme)
        for view in ("Mois", "Jour", "Agenda"):
            click(page, "radio", view)
            page.wait_for_role("radio", view)
            screens.screen("calendar-%s-%s" % (view.lower(), theme))
        click(page, "radio", "Semaine")
        page.wait_for_role("button", "~Point d’équipe du lundi").click()
        page.wait_for_role("button", "Fermer le détail")
        screens.screen("calendar-event-" + theme)
        dialog_screen(page, screens, "Nouvel événement", "Nouvel événement", "calendar-new-event-" + theme,
                      "new-event dialog")

        module(page, "Tâches")
        page.wait_for_text("Confirmer la nouvelle date de livraison du quartz").click()
        screens.screen("tasks-" + theme)

        module(page, "Contacts")
        page.wait_for_text("Claire Verdier")
        screens.screen("contacts-" + theme)
        dialog_screen(page, screens, "Nouveau contact", "Nouveau contact", "contacts-new-" + theme, "new-contact dialog")

        module(page, "Photos")
        page.wait_for_text("~photos et vidéos")
        screens.screen("photos-" + theme)
        module(page, "Docs")
        page.wait_for_text("~La démonstration n’a pas de serveur de documents.")
        screens.screen("docs-" + theme)
        module(page, "Paramètres")
        page.wait_for_role("heading", "Compte")
        screens.screen("settings-" + theme)
        module(page, "NorvelIA")
        page.wait_for_role("textbox", "Votre question")
        screens.screen("assistant-" + theme)

        press(page, CONTROL, "k")
        page.wait_for_role("dialog", "Recherche et commandes")
        type_at_caret(page, "Verdier")
        page.wait_until(lambda: page.execute("return document.querySelectorAll('[role=dialog] [role=option]').length"),
                        "the palette's results")
        screens.screen("palette-" + theme)
        # Nothing found: the block that says so, and its buttons, outside the list of options.
        type_at_caret(page, "zzqx")
        page.wait_for_text("~Aucun résultat pour « Verdierzzqx »")
        screens.screen("palette-no-result-" + theme)
        press(page, ESCAPE)
        wait_until(lambda: page.by_role("dialog") is None, "the palette to close")
        page.wait_for_role("button", "~" + DEMO_OWNER).click()
        page.wait_for_role("menuitem", "~Se déconnecter")
        screens.screen("account-menu-" + theme)
        press(page, ESCAPE)
    set_theme(page, False, DEMO_OWNER)
    screens.passed()
    page.quit()


LONG_NAME = "Compte rendu de la réunion de chantier Verdier avec le bureau d’études, les lots menuiserie et électricité et la maîtrise d’ouvrage.txt"
SHARED = "Plan Verdier.txt"


def seed(suite):
    """A message to answer, a file to share beside one with a very long name, and an event of
    today already over (shown dimmed on the home page)."""
    imap_append(suite, USER, "INBOX", (
        "From: Bob Martin <bob@example.test>\nTo: alice@example.test\nSubject: Devis Verdier\n"
        "Date: %s\nMessage-ID: <acces.verdier@example.test>\nMIME-Version: 1.0\n"
        "Content-Type: text/plain; charset=utf-8\n\nBonjour Alice,\nle devis Verdier te convient-il ?\nBob\n"
        % datetime.datetime.now(datetime.timezone.utc).strftime("%a, %d %b %Y %H:%M:%S +0000")).encode())
    make_dav_collections(suite)
    suite.cloud("seed", USER["id"], SHARED, {"content": "Plan du chantier Verdier\n"})
    suite.cloud("seed", USER["id"], LONG_NAME, {"content": "Compte rendu\n"})
    now = datetime.datetime.now().astimezone()
    midnight = now.replace(hour=0, minute=0, second=0, microsecond=0)
    end = now - datetime.timedelta(minutes=10)
    if end > midnight + datetime.timedelta(minutes=1):
        start = max(midnight, end - datetime.timedelta(hours=1))
        utc = lambda t: t.astimezone(datetime.timezone.utc).strftime("%Y%m%dT%H%M%SZ")  # noqa: E731
        event = "\r\n".join(["BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//Autre agenda//FR", "BEGIN:VEVENT",
                             "UID:acces-cafe", "DTSTAMP:" + utc(now), "DTSTART:" + utc(start), "DTEND:" + utc(end),
                             "SUMMARY:Café avec Bob", "END:VEVENT", "END:VCALENDAR", ""])
        status, _, text = dav(suite, "PUT", AGENDA + "acces-cafe.ics", event, {"Content-Type": "text/calendar; charset=utf-8"})
        check(status == 201, "PUT of the event answered %d %s" % (status, text))
        return True
    return False


def tab_to(page, what, test, limit=40, backwards=False):
    """Tab (or Shift+Tab) until the focused element passes `test`: the number of presses."""
    for count in range(1, limit + 1):
        press(page, *((SHIFT, TAB) if backwards else (TAB,)))
        page.frames()
        if test(focused(page)):
            return count
    raise AssertionError("%s not reached in %d presses of Tab (the focus is on %r)" % (what, limit, focused(page)))


def shortcut(page, key, module, heading):
    """Ctrl+digit to a module: the focus on its heading, its name announced."""
    press(page, CONTROL, key)
    f = heading_focused(page, heading)
    wait_until(lambda: page.execute(ANNOUNCED) == module, "%r announced (%r)" % (module, page.execute(ANNOUNCED)))
    return f


def walks_the_day_with_the_keyboard(suite):
    ended = seed(suite)
    page = suite.start_program()
    screens = Audit(suite, page)

    # Sign in: the address field has the focus, Tab goes to the password, Enter signs in.
    wait_until(lambda: on_sign_in_screen(page), "the sign-in screen")
    wait_focus(page, "the address field", lambda f: f["tag"] == "input")
    type_at_caret(page, USER["id"])
    press(page, TAB)
    wait_focus(page, "the password field", lambda f: f["tag"] == "input")
    type_at_caret(page, USER["password"])
    press(page, ENTER)
    wait_until(lambda: in_application(page), "the application after the sign-in")
    heading_focused(page, "Alice")
    wait_until(lambda: page.execute(ANNOUNCED) == "Accueil", "the home page announced")
    if ended:
        page.wait_until(lambda: page.css("[data-ended]"), "the event already over, dimmed")
    screens.screen("walk-home")

    # Ctrl+2 … 6: each screen's heading takes the focus.
    shortcut(page, "2", "Mail", "Boîte de réception")
    screens.screen("walk-mail")
    # The list is one stop: from the heading, a few presses reach it, not one per row and star.
    presses = tab_to(page, "the conversation", lambda f: f["conversation"], limit=12)
    page.frames()
    check(focused(page)["tag"] == "button" and "Devis Verdier" in focused(page)["name"], "the conversation is not focused: %r" % focused(page))
    press(page, ENTER)
    page.wait_for_role("button", "Répondre")
    presses += tab_to(page, "Répondre", lambda f: f["name"] == "Répondre", limit=25)
    check(presses <= 20, "Répondre took %d presses of Tab from the heading" % presses)
    suite.screenshot("walk-mail-reply-focused", page)
    press(page, ENTER)
    wait_focus(page, "the composer's text", lambda f: f["tag"] == "textarea" and f["dialogName"] == "Nouveau message")
    type_at_caret(page, "Il me convient, merci.")
    screens.screen("walk-composer")
    tab_to(page, "Envoyer", lambda f: f["name"] == "Envoyer", limit=10)
    press(page, ENTER)
    wait_until(lambda: page.by_role("dialog", "Nouveau message") is None, "the composer to close")
    wait_focus(page, "the reply button again", lambda f: f["name"] == "Répondre")
    suite.screenshot("walk-mail-sent", page)

    shortcut(page, "3", "Cloud", "NorvelCloud")
    page.wait_for_text(SHARED)
    screens.screen("walk-cloud")
    # The listing is one Tab stop, the arrows within; each row takes the focus without the table
    # scrolling sideways, the long name cut.
    tab_to(page, "the listing", lambda f: f["tag"] == "tr", limit=20)
    press(page, HOME)
    for name in (LONG_NAME, SHARED):
        for _ in range(40):
            if (lambda f: f["tag"] == "tr" and name[:60] in f["name"])(focused(page)):
                break
            press(page, DOWN)
        check((lambda f: f["tag"] == "tr" and name[:60] in f["name"])(focused(page)),
              "the arrows never reach the row of %r (the focus is on %r)" % (name, focused(page)))
        fit = page.execute("""
          const row = document.activeElement, box = row.closest('.overflow-y-auto');
          const name = Array.from(row.querySelectorAll('span')).find((s) => s.children.length === 0 && s.textContent.trim().length > 3);
          return { scrolled: box.scrollLeft, wider: box.scrollWidth > box.clientWidth + 1,
                   inside: row.getBoundingClientRect().right <= box.getBoundingClientRect().right + 1,
                   cut: name.scrollWidth > name.clientWidth };""")
        check(fit["scrolled"] == 0 and not fit["wider"] and fit["inside"], "the table scrolls sideways on %r: %r" % (name, fit))
        if name == LONG_NAME:
            check(fit["cut"], "the long name is not cut: %r" % fit)
            suite.screenshot("walk-cloud-long-name-focused", page)
    press(page, " ")
    page.wait_until(lambda: page.execute("return document.activeElement.getAttribute('aria-selected')") == "true", "the row selected")
    tab_to(page, "Partager", lambda f: f["name"] == "Partager", limit=30)
    press(page, ENTER)
    wait_focus(page, "the share dialog", lambda f: f["inDialog"] != "")
    screens.screen("walk-share")
    press(page, ESCAPE)
    wait_until(lambda: page.by_role("dialog") is None, "the share dialog to close")
    wait_focus(page, "Partager again", lambda f: f["name"] == "Partager")

    # A task: the quick entry keeps the focus for the next one.
    shortcut(page, "5", "Tâches", "")
    tab_to(page, "the quick entry", lambda f: f["tag"] == "input" and f["name"] == "Ajouter une tâche", limit=15)
    type_at_caret(page, "Relancer Verdier aujourd'hui")
    press(page, ENTER)
    page.wait_for_text("Relancer Verdier")
    wait_focus(page, "the quick entry again", lambda f: f["tag"] == "input" and f["name"] == "Ajouter une tâche")
    screens.screen("walk-tasks")

    # An event from its shortcut: the calendar opens under its dialog; once it closes, the focus
    # is on the calendar's heading, not on the body.
    # Out of the field (the frame's shortcuts leave a field's keys to it), then Ctrl+Shift+E.
    tab_to(page, "a control out of the field", lambda f: f["tag"] != "input", limit=3, backwards=True)
    press(page, CONTROL, SHIFT, "e")
    wait_focus(page, "the new event's title", lambda f: f["tag"] == "input" and f["dialogName"] == "Nouvel événement")
    type_at_caret(page, "Visite Verdier")
    screens.screen("walk-new-event")
    press(page, ENTER)
    wait_until(lambda: page.by_role("dialog", "Nouvel événement") is None, "the new-event dialog to close")
    heading_focused(page, "")
    page.wait_for_role("button", "~Visite Verdier")
    suite.screenshot("walk-calendar-after-event", page)
    shortcut(page, "4", "Agenda", "")
    # Its main action right after its heading, as every screen has it, not past the week's events.
    presses = tab_to(page, "Nouvel événement", lambda f: f["name"] == "Nouvel événement", limit=5)
    check(presses <= 2, "Nouvel événement took %d presses of Tab from the heading" % presses)
    for view in ("Mois",):
        tab_to(page, "the view %r" % view, lambda f: f["role"] == "radio", limit=15)
        for _ in range(4):
            if page.execute("return document.activeElement.textContent.trim()") == view:
                break
            press(page, RIGHT)
        press(page, " ")
        page.wait_until(lambda: page.by_role("grid", "Mois"), "the month grid")
        screens.screen("walk-month")

    # A palette result in another module: its heading has the focus, its name is announced.
    press(page, CONTROL, "2")
    heading_focused(page, "Boîte de réception")
    press(page, CONTROL, "k")
    page.wait_for_role("dialog", "Recherche et commandes")
    type_at_caret(page, "Plan Verdier")
    page.wait_until(lambda: page.execute(
        "return Array.from(document.querySelectorAll('[role=dialog] [role=option]')).some((o) => o.textContent.includes('Plan Verdier'))"),
        "the file among the palette's results")
    for _ in range(12):
        if "Plan Verdier" in page.execute("return (document.querySelector('[role=dialog] [role=option][aria-selected=true]') || {}).textContent || ''"):
            break
        press(page, DOWN)
    screens.screen("walk-palette")
    press(page, ENTER)
    wait_until(lambda: page.by_role("dialog", "Recherche et commandes") is None, "the palette to close")
    wait_until(lambda: page.execute(ANNOUNCED) == "Cloud", "the cloud announced after the palette")
    heading_focused(page, "")
    suite.screenshot("walk-palette-result", page)
    set_theme(page, True, USER["displayName"])
    for key, module in (("1", "Accueil"), ("2", "Mail"), ("3", "Cloud"), ("4", "Agenda"), ("5", "Tâches"), ("6", "Contacts")):
        press(page, CONTROL, key)
        wait_until(lambda m=module: page.execute(ANNOUNCED) == m, "%r announced" % module)
        heading_focused(page, "")
        screens.screen("walk-%s-dark" % module.lower().replace("â", "a"))
    set_theme(page, False, USER["displayName"])
    screens.passed()
    page.quit()


def the_conversation_the_palette_and_the_folded_sidebar_pass_every_rule(suite):
    """At 1024×700, light at scale 1 and dark at scale 2, against the real peers: an open
    conversation (over the list at that width), the palette with results, and the sidebar folded,
    under every rule of axe's."""
    box = imap(suite, USER)
    try:
        box.create("Clients/Dubois")
    finally:
        box.logout()
    raw = ("From: Manon Mercier <manon@example.test>\nTo: %s\nSubject: Devis Dubois\nDate: %s\n"
           "Message-ID: <acces.dubois@example.test>\nMIME-Version: 1.0\nContent-Type: text/plain; charset=utf-8\n\n"
           "Bonjour,\nle devis Dubois est prêt.\nManon\n") % (USER["email"], email.utils.formatdate())
    imap_append(suite, USER, "INBOX", raw.encode())
    # Enough of the same name for the palette's results to run past its height.
    for n in range(1, 9):
        suite.cloud("seed", USER["id"], "Dubois/Devis Dubois %d.txt" % n, {"content": "Devis %d\n" % n})
        imap_append(suite, USER, "INBOX", (
            "From: Bureau Dubois <bureau@example.test>\nTo: %s\nSubject: Relance Dubois %d\nDate: %s\n"
            "Message-ID: <acces.relance.%d@example.test>\nMIME-Version: 1.0\nContent-Type: text/plain; charset=utf-8\n\nRelance %d\n"
            % (USER["email"], n, email.utils.formatdate(), n, n)).encode())
    for scale, dark, env in ((1, False, None), (2, True, {"GDK_SCALE": "2"})):
        theme = "x%d-%s" % (scale, "dark" if dark else "light")
        page = signed_in(suite, env)
        screens = Audit(suite, page, whole=True)
        at_size(suite, page, scale)
        set_theme(page, dark, USER["displayName"])
        go(page, "Mail")
        page.wait_for_role("button", "~Devis Dubois").click()
        page.wait_for_role("heading", "Devis Dubois")
        page.wait_for_text("~le devis Dubois est prêt")
        check(page.execute("return Array.from(document.querySelectorAll('h1')).some((h) => h.textContent.includes('Devis Dubois'))"),
              "the open conversation is not the page's h1")
        screens.screen("whole-conversation-" + theme)
        page.execute(BACK_TO_LIST)
        press(page, CONTROL, "k")
        page.wait_for_role("dialog", "Recherche et commandes")
        screens.screen("whole-palette-actions-" + theme)
        type_at_caret(page, "Dubois")
        # The results run past its height: their list scrolls, and takes the focus to do so.
        page.wait_until(lambda: page.execute("const l = document.getElementById('palette-results'); const r = l && l.parentElement;"
                                             " return Boolean(r && r.scrollHeight > r.clientHeight + 20 && r.tabIndex === 0)"),
                        "the palette's results to run past its height, in a list that takes the focus")
        screens.screen("whole-palette-" + theme)
        press(page, ESCAPE)
        wait_until(lambda: page.by_role("dialog") is None, "the palette to close")
        page.wait_for_role("button", "Replier la barre latérale").click()
        page.wait_for_role("button", "Déplier la barre latérale")
        screens.screen("whole-sidebar-folded-" + theme)
        page.by_role("button", "Déplier la barre latérale").click()
        set_theme(page, False, USER["displayName"])
        screens.passed()
        page.quit()


# Room for a window of 1024×700 at double scale.
run_suite([every_screen_passes_the_audit, walks_the_day_with_the_keyboard,
           the_conversation_the_palette_and_the_folded_sidebar_pass_every_rule], screen="2100x1450")
