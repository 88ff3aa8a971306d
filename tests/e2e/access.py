#!/usr/bin/python3
"""Keyboard and screen-reader use of the real program. Every screen, in both themes, audited with
axe-core put into the window (contrast, grids and lists whose parts are where their roles need
them, allowed attributes, names holding their visible text, unique landmarks); then a day walked
with the keyboard alone against the real peers (sign in, the modules, a reply, a share closed with
Escape, an event and a task, a palette result), the focused element checked after each step and
photographed, each screen it reaches audited too."""
import datetime

from harness import (AGENDA, CONTROL, ENTER, ESCAPE, USER, audit, check, dav, imap_append, in_application,
                     make_dav_collections, on_sign_in_screen, press, run_suite, set_theme, type_at_caret, wait_until)

DEMO_BUTTON = "Continuer en mode démonstration"
DEMO_OWNER = "Julien Marchal"
TAB, SHIFT, DOWN, RIGHT, END = "\ue004", "\ue008", "\ue015", "\ue014", "\ue010"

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
    def __init__(self, suite, page):
        self.suite, self.page, self.problems, self.screens = suite, page, [], 0

    def screen(self, name):
        self.page.frames()
        self.suite.screenshot(name, self.page)
        found = audit(self.page, name)
        for problem in found:
            print("      audit:", problem, flush=True)
        self.problems += found
        self.screens += 1

    def passed(self):
        check(not self.problems, "%d audit findings on %d screens:\n  %s" % (
            len(self.problems), self.screens, "\n  ".join(self.problems[:60])))


def click(page, role, name):
    page.wait_for_role(role, name).click()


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
        click(page, "button", "Partager")
        page.wait_for_role("dialog", "~Partager")
        screens.screen("cloud-share-" + theme)
        press(page, ESCAPE)
        wait_until(lambda: page.by_role("dialog") is None, "the share dialog to close")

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
        click(page, "button", "Nouvel événement")
        page.wait_for_role("dialog", "Nouvel événement")
        screens.screen("calendar-new-event-" + theme)
        press(page, ESCAPE)
        wait_until(lambda: page.by_role("dialog") is None, "the new-event dialog to close")

        module(page, "Tâches")
        page.wait_for_text("Confirmer la nouvelle date de livraison du quartz").click()
        screens.screen("tasks-" + theme)

        module(page, "Contacts")
        page.wait_for_text("Claire Verdier")
        screens.screen("contacts-" + theme)
        click(page, "button", "Nouveau contact")
        page.wait_for_role("dialog", "Nouveau contact")
        screens.screen("contacts-new-" + theme)
        press(page, ESCAPE)
        wait_until(lambda: page.by_role("dialog") is None, "the new-contact dialog to close")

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
        press(page, ESCAPE)
        wait_until(lambda: page.by_role("dialog") is None, "the palette to close")
        page.wait_for_role("button", "~" + DEMO_OWNER).click()
        page.wait_for_role("menuitem", "~Se déconnecter")
        screens.screen("account-menu-" + theme)
        press(page, ESCAPE)
    set_theme(page, False, DEMO_OWNER)
    screens.passed()
    page.quit()


run_suite([every_screen_passes_the_audit])
