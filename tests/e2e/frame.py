#!/usr/bin/python3
"""The frame in the real program, signed in against the test cloud server: the bars draw in both
themes and densities, Ctrl+K opens the palette, and the title bar's close button quits the program
when the desktop has no tray host. Then, with a tray host on the suite's bus: the tray's "Nouveau
message" reaches the page, and closing hides the window while the program stays in the tray.
Without-tray tests come first: once the fake host owns its name it stays for the suite.
Before them, every screen in a 1024×700 window in both themes, with a conversation and an event
opened, and a multi-day event in the month."""
import datetime
import subprocess
import time
import uuid

from harness import (AGENDA, TIMEOUT, USER, TrayHost, alive, aside, check, click_later, dav, geometry, go, imap_append,
                     make_dav_collections, on_sign_in_screen, open_palette, press, run_suite, set_theme, sign_in, signed_in,
                     wait_until)
from cloud_steps import open_folder
import session as xvfb

def visible(suite, pid):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], env=suite.env,
                           capture_output=True, text=True)
    return bool(found.stdout.split())


def appearance(page, dark, compact):
    page.execute("""
        const [dark, compact] = arguments;
        document.documentElement.classList.toggle('dark', dark);
        document.documentElement.dataset.density = compact ? 'compact' : 'comfortable';
        return true;""", dark, compact)


SMALL = (1024, 700)
MODULES = ["Accueil", "Mail", "Cloud", "Agenda", "Tâches", "Contacts", "Photos", "Docs", "PDF", "NorvelIA", "Paramètres"]
DEEP = ["Clients et fournisseurs de la région", "Durand & Fils — chantier de la rue des Lilas", "2026",
        "Photos avant travaux du premier étage", "Semaine 12"]


def put_event(suite, summary, start, end):
    """An event written by another client, between two local times."""
    def utc(moment):
        return moment.astimezone(datetime.timezone.utc).strftime("%Y%m%dT%H%M%SZ")
    body = "\r\n".join(["BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//Autre agenda//FR", "BEGIN:VEVENT",
                         "UID:%s" % uuid.uuid4().hex, "DTSTAMP:" + utc(datetime.datetime.now().astimezone()),
                         "DTSTART:" + utc(start), "DTEND:" + utc(end), "SUMMARY:" + summary,
                         "END:VEVENT", "END:VCALENDAR", ""])
    status, _, text = dav(suite, "PUT", AGENDA + uuid.uuid4().hex + ".ics", body, {"Content-Type": "text/calendar; charset=utf-8"})
    check(status == 201, "PUT of %r answered %d %s" % (summary, status, text))


def settle(page):
    wait_until(lambda: page.execute("return !document.querySelector('[aria-busy=true], [data-loading]')"), "the screen loaded")
    with aside():
        time.sleep(0.4)  # the last paint before the screenshot


# What a click at the element's centre reaches: the element itself, not a scroll bar or a cover.
CENTRE_HITS = """
const r = arguments[0].getBoundingClientRect();
const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
return !!hit && arguments[0].contains(hit);"""
CENTRE_NAME = """
const r = arguments[0].getBoundingClientRect();
const y = r.top + r.height / 2;
const hit = document.elementFromPoint(r.left + r.width / 2, y);
let edge = 0;
for (let x = window.innerWidth - 1; x > window.innerWidth - 80; x -= 1) {
  const at = document.elementFromPoint(x, y);
  if (at && at.scrollHeight > at.clientHeight + 1) edge = window.innerWidth - x;
}
return (hit ? hit.outerHTML.slice(0, 80) : 'nothing') + ' (star at ' + Math.round(window.innerWidth - r.right) + '-' +
  Math.round(window.innerWidth - r.left) + ' px from the right, the scrolling box hit up to ' + edge + ' px)';"""


def width_of(page, selector):
    return page.execute("const el = document.querySelector(arguments[0]); return el ? el.getBoundingClientRect().width : 0", selector)


def every_screen_works_in_a_small_window(suite):
    make_dav_collections(suite)
    # Enough conversations for the list to scroll, so that its scroll bar is drawn beside the stars.
    for n in range(30):
        imap_append(suite, USER, "INBOX", b"From: Claire Verdier <claire@example.test>\nTo: alice@example.test\n"
                    b"Subject: Suivi %d\nDate: Thu, 10 Dec 2026 09:00:00 +0100\n\nSuivi.\n" % n)
    imap_append(suite, USER, "INBOX", b"From: Bob Durand <bob@example.test>\nTo: alice@example.test\n"
                b"Subject: Petite fenetre\nDate: Mon, 14 Dec 2026 09:00:00 +0100\n\nBonjour Alice, voici le point.\n")
    today = datetime.datetime.now().astimezone().replace(hour=10, minute=0, second=0, microsecond=0)
    put_event(suite, "Salon du meuble", today, today + datetime.timedelta(days=2, hours=8))
    put_event(suite, "Veillee", today.replace(hour=23), today.replace(hour=0) + datetime.timedelta(days=1))
    suite.cloud("seed", USER["id"], "/".join(DEEP + ["note.txt"]), {"content": "note"})
    page = suite.start_program()
    wait_until(lambda: on_sign_in_screen(page), "the sign-in screen")
    # The undecorated window can be moved and closed from the sign-in screen too.
    check(page.execute("const bar = document.querySelector('header[data-norvel-drag-region]');"
                       "return !!bar && !!bar.querySelector('button[aria-label=Fermer]')"),
          "the sign-in screen has no title bar to move or close the window by")
    suite.screenshot("connexion", page)
    sign_in(page, remember=False)
    main, _, _ = geometry(suite, page)
    xvfb.xdotool(suite.env, "windowsize", main, str(SMALL[0]), str(SMALL[1]))
    wait_until(lambda: geometry(suite, page)[2] == SMALL, "the window at 1024×700")
    wait_until(lambda: page.execute("return window.innerWidth") <= SMALL[0], "the page at the window's width")
    for dark in (False, True):
        set_theme(page, dark, USER["displayName"])
        theme = "sombre" if dark else "clair"
        for module in MODULES:
            go(page, module)
            settle(page)
            suite.screenshot("1024-%s-%s" % (module.lower(), theme), page)
            check(page.execute("return document.scrollingElement.scrollWidth <= window.innerWidth"),
                  "%s is wider than the window" % module)

        go(page, "Mail")
        star = page.wait_for_role("button", "Ajouter aux favoris")
        check(page.execute(CENTRE_HITS, star), "a click at the centre of the star reaches %s" % page.execute(CENTRE_NAME, star))
        if not dark:
            # One clear button in the search field: ours, not the engine's beside it.
            field = page.wait_until(lambda: page.by_label("Rechercher dans ce dossier"), "the search field")
            field.type("Suivi")
            page.wait_for_role("button", "Effacer la recherche")
            settle(page)
            suite.screenshot("1024-mail-recherche", page)
            page.by_role("button", "Effacer la recherche").click()
        page.wait_until(lambda: page.by_role("button", "~Petite fenetre"), "the conversation in the list").click()
        page.wait_for_text("~Bonjour Alice")
        settle(page)
        suite.screenshot("1024-mail-lecture-%s" % theme, page)
        check(width_of(page, "article") >= 400, "the reading pane is %d px wide" % width_of(page, "article"))
        page.wait_for_role("button", "~Boîte de réception").click()

        if not dark:
            # Five folders down: the breadcrumb keeps the current folder in view, on one line.
            go(page, "Cloud")
            for name in DEEP:
                open_folder(page, name)
            nav = page.wait_for_role("navigation", "Fil d’Ariane")
            check(page.execute("return arguments[0].scrollWidth <= arguments[0].clientWidth", nav), "the breadcrumb scrolls")
            current = page.execute("return arguments[0].querySelector('[aria-current=page]')", nav)
            check(page.execute(CENTRE_HITS, current), "a click at the current folder's centre reaches %s" % page.execute(CENTRE_NAME, current))
            check(page.execute("const n = arguments[0].getBoundingClientRect(), c = arguments[1].getBoundingClientRect();"
                               "return c.left >= n.left - 1 && c.right <= n.right + 1", nav, current), "the current folder is cut off")
            parents = page.wait_for_role("button", "~Dossiers parents")
            check(page.execute(CENTRE_HITS, parents), "a click at the parents' button reaches %s" % page.execute(CENTRE_NAME, parents))
            settle(page)
            suite.screenshot("1024-cloud-profond", page)

        go(page, "Agenda")
        page.wait_until(lambda: page.by_role("button", "~Veillee"), "the event ending at midnight").click()
        panel = page.wait_until(lambda: page.css('aside[aria-label="Veillee"]'), "the details of the event")
        box = page.execute("const r = arguments[0].getBoundingClientRect(); return [r.left, r.right, r.width]", panel)
        check(box[2] >= 300 and box[1] <= SMALL[0] + 1, "the event's details lie at %r" % box)
        settle(page)
        suite.screenshot("1024-agenda-detail-%s" % theme, page)
        page.by_role("button", "Fermer le détail").click()
        page.wait_for_role("radio", "Mois").click()
        days = [(today + datetime.timedelta(days=n)).strftime("%Y-%m-%d") for n in range(4)]
        shown = lambda day: page.execute(
            "const c = document.querySelector('[data-day=\"' + arguments[0] + '\"]');"
            "return !!c && Array.from(c.querySelectorAll('button')).some((b) => b.textContent.includes('Salon du meuble'))", day)
        wait_until(lambda: shown(days[0]), "the three-day event in the month")
        check([shown(day) for day in days] == [True, True, True, False], "the three-day event is on %r" % [shown(d) for d in days])
        settle(page)
        suite.screenshot("1024-agenda-mois-%s" % theme, page)
        page.wait_for_role("radio", "Semaine").click()
    page.quit()


def the_frame_draws_after_the_sign_in(suite):
    page = signed_in(suite)
    for role, name in [("button", "~Rechercher dans NorvelSuite"), ("button", "Précédent"),
                       ("button", "Ouvrir NorvelIA"), ("button", "Réduire"), ("button", "Agrandir"),
                       ("button", "Fermer"), ("button", "Replier la barre latérale")]:
        check(page.by_role(role, name) is not None, "no %s %r in the frame" % (role, name))
    check(page.execute("return !!document.querySelector('header[data-norvel-drag-region]')"),
          "the title bar is not the window's drag region")
    page.by_role("button", "Ouvrir NorvelIA").click()
    wait_until(lambda: page.css("aside[aria-label=NorvelIA]"), "the assistant's dock")
    for dark in (False, True):
        for compact in (False, True):
            appearance(page, dark, compact)
            suite.screenshot("frame-%s-%s" % ("sombre" if dark else "clair", "compact" if compact else "confort"), page)
    appearance(page, False, False)
    page.quit()


def ctrl_k_opens_the_palette(suite):
    page = signed_in(suite)
    open_palette(page)
    # Read inside the page: the stand-in field (below) may be replaced between a script's answer
    # and WebDriver's handle on the element it answered.
    focused = "const el = document.activeElement; return el && el.getAttribute('aria-label')"
    wait_until(lambda: page.execute(focused) == "Rechercher", "the palette's field to have the focus")
    # Typed as key presses into whatever holds the focus: the stand-in field that takes the
    # first letters while the palette's code loads is replaced by the palette's own, so an
    # element found before the hand-over may be gone; the letters must survive it.
    for letter in "nouveau":
        press(page, letter)
    page.wait_for_role("group", "Actions")
    typed = page.execute("return document.activeElement && document.activeElement.value")
    check(typed == "nouveau", "the palette's field holds %r instead of « nouveau »" % (typed,))
    check(page.by_role("option", "~Nouveau dossier") is not None, "the palette offers no command for « nouveau »")
    suite.screenshot("palette", page)
    press(page, "\ue00c")  # Escape
    wait_until(lambda: page.by_role("dialog", "Recherche et commandes") is None, "the palette to close")
    page.quit()


def closing_without_a_tray_host_quits(suite):
    page = signed_in(suite)
    pid = page.pid
    check(pid is not None and visible(suite, pid), "the window is not shown")
    click_later(page, page.by_role("button", "Fermer"))
    wait_until(lambda: not alive(pid), "the program to quit without a tray host", TIMEOUT)
    page.quit()


def with_a_tray_host_new_mail_reaches_the_page_and_closing_hides(suite):
    host = TrayHost()
    page = signed_in(suite)
    wait_until(lambda: host.watcher.items, "the program's tray item")
    host.click("Nouveau message")
    # The intention waits for the mail screen, which opens an empty message as it mounts.
    page.wait_for_role("dialog", "Nouveau message")
    suite.screenshot("tray-new-mail", page)
    press(page, "\ue00c")  # Escape: the empty message is dropped
    wait_until(lambda: page.by_role("dialog", "Nouveau message") is None, "the message window to close")

    pid = page.pid
    click_later(page, page.by_role("button", "Fermer"))
    wait_until(lambda: not visible(suite, pid), "the window to hide into the tray")
    time.sleep(1)
    check(alive(pid), "closing the window ended the program although a tray host runs")
    host.click("Ouvrir NorvelSuite")
    wait_until(lambda: visible(suite, pid), "the window to come back from the tray")
    check(page.by_role("navigation", "Navigation principale") is not None, "the frame is gone after the tray")
    page.quit()


run_suite([
    every_screen_works_in_a_small_window,
    the_frame_draws_after_the_sign_in,
    ctrl_k_opens_the_palette,
    closing_without_a_tray_host_quits,
    with_a_tray_host_new_mail_reaches_the_page_and_closing_hides,
])
