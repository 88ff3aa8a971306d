#!/usr/bin/python3
"""What a user types in the real program, against every way the frame has of leaving the screen or
opening something else in its place: the palette, the shortcuts, Alt+Left, Escape and the tray's
menu, « Quitter » included. A message being written, then each dialog and panel that holds text
(a new event, a new contact, a card being edited, a share, a task being added): each move asks
first; declined, the text is still there and the program still on its screen (and running, for
« Quitter »); accepted, the move goes on. Shortcuts that would act behind a dialog (the sidebar,
the assistant) do nothing. « Quitter » with a page that cannot answer still ends the program."""
import time

from cloud_steps import open_folder, panel_button, select
from harness import (BOOK, CONTROL, ESCAPE, TIMEOUT, USER, TrayHost, alive, aside, check, click_later, dav, go,
                     make_dav_collections, open_palette, press, run_suite, signed_in, wait_until)

SHIFT, ALT, LEFT = "\ue008", "\ue00a", "\ue012"
TEXT = "Bonjour Claire, le devis suit."
QUESTION = "Abandonner ce message ?"
SHARED = "Plans/plan-verdier.pdf"

CARD = "\r\n".join(["BEGIN:VCARD", "VERSION:3.0", "N:Dubois;Jeanne;;;", "FN:Jeanne Dubois", "ORG:Atelier Dubois;",
                    "TITLE:Artisane", "EMAIL;TYPE=WORK:jeanne@dubois.test", "UID:writing-jd-0001", "END:VCARD", ""])

# The module whose sidebar entry is marked as the current page.
CURRENT = r"""
const nav = [...document.querySelectorAll('nav')].find((n) => n.getAttribute('aria-label') === 'Navigation principale');
const on = nav && nav.querySelector('[aria-current="page"]');
return on ? (on.getAttribute('aria-label') || on.textContent || '').replace(/\s+/g, ' ').trim() : null;
"""

# A button of that name inside the element (its own, not those of a dialog beneath).
BUTTON_IN = """return [...arguments[0].querySelectorAll('button')].find((b) =>
  (b.getAttribute('aria-label') || b.textContent).trim() === arguments[1]) || null"""


_tray = []


def tray_host():
    """The suite's one tray host: once it owns its name on the bus it stays."""
    if not _tray:
        _tray.append(TrayHost())
    return _tray[0]


def current(page):
    return page.execute(CURRENT) or ""


def button_in(page, container, name):
    return wait_until(lambda: page.execute(BUTTON_IN, container, name), "the button %r" % name)


def body(page):
    field = page.by_label("Corps du message")
    return field.dom_property("value") if field is not None else None


def composing(page):
    page.wait_for_role("button", "Nouveau message").click()
    page.wait_for_role("dialog", "Nouveau message")
    page.by_label("Corps du message").type(TEXT)
    # Out of the text, as after a click on the window's buttons: the frame leaves a field's keys alone.
    page.execute("[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Joindre un fichier').focus()")


def palette_to(page, module):
    open_palette(page)
    wait_until(lambda: page.execute("const el = document.activeElement; return el && el.getAttribute('aria-label')") == "Rechercher",
               "the palette's field to have the focus")
    for letter in "ouvrir " + module.lower():
        press(page, letter)
    page.wait_for_role("option", "~Ouvrir " + module).click()


def answer(page, question, choice, after):
    """Answers the question (its own buttons, not the dialog's below it) and waits for it to go."""
    dialog = wait_until(lambda: page.by_role("dialog", question), "the question after %s" % after)
    button_in(page, dialog, choice).click()
    wait_until(lambda: page.by_role("dialog", question) is None, "the question to close after %s" % after)


def moves(page, tray, palette_module):
    """Every way of leaving, by name."""
    return [
        ("Ctrl+K then « Ouvrir %s »" % palette_module, lambda: palette_to(page, palette_module)),
        ("Ctrl+Shift+N", lambda: press(page, CONTROL, SHIFT, "N")),
        ("Alt+Left", lambda: press(page, ALT, LEFT)),
        ("Ctrl+3", lambda: press(page, CONTROL, "3")),
        ("Ctrl+Shift+E", lambda: press(page, CONTROL, SHIFT, "E")),
        ("the tray's « Nouvelle tâche »", lambda: tray.click("Nouvelle tâche")),
        ("the tray's « Nouveau message »", lambda: tray.click("Nouveau message")),
        ("the tray's « Quitter »", lambda: tray.click("Quitter")),
    ]


def behind_the_dialog_nothing_moves(page, what):
    """The sidebar and the assistant stay as they are under a dialog."""
    folded = lambda: page.by_role("button", "Déplier la barre latérale") is not None
    for keys in ((CONTROL, "b"), (CONTROL, SHIFT, "A"), (CONTROL, SHIFT, "I")):
        press(page, *keys)
    with aside():
        time.sleep(0.5)  # what the keys would have done shows at the next frame
    check(not folded(), "Ctrl+B folded the sidebar under %s" % what)
    check(page.by_role("button", "Fermer NorvelIA") is None, "the assistant opened under %s" % what)


# Each dialog or panel that holds text: how to open it from its screen, its field, the value typed,
# the question it asks, the module it lives in, and the control that takes the focus out of the
# field (the frame's shortcuts leave a field's keys alone).
def open_event(page):
    if page.by_role("dialog", "Nouvel événement") is None:
        page.wait_for_role("button", "Nouvel événement").click()
    return page.wait_for_role("dialog", "Nouvel événement")


def open_new_contact(page):
    go(page, "Contacts")
    page.wait_for_role("button", "Nouveau contact").click()
    return page.wait_for_role("dialog", "Nouveau contact")


def open_card(page):
    go(page, "Contacts")
    page.wait_for_role("button", "~Jeanne Dubois").click()
    page.wait_for_role("button", "Modifier").click()
    return page.wait_for_role("dialog", "Modifier le contact")


def open_share(page):
    go(page, "Cloud")
    open_folder(page, "Plans")
    select(page, "plan-verdier.pdf")
    panel_button(page, "Partager").click()
    return page.wait_for_role("dialog", "Partager « plan-verdier.pdf »")


def open_task_field(page):
    go(page, "Tâches")
    field = page.wait_for_role("textbox", "Ajouter une tâche")
    wait_until(lambda: field.enabled, "the add field")
    return None


SURFACES = [
    {"name": "Nouvel événement", "open": open_event, "label": "~Intitulé", "text": "Visite du chantier Verdier",
     "question": "Abandonner la saisie ?", "module": "Agenda", "focus": "Annuler", "palette": "Mail"},
    {"name": "Nouveau contact", "open": open_new_contact, "label": "Prénom", "text": "Bertrand",
     "question": "Abandonner la saisie ?", "module": "Contacts", "focus": "Annuler", "palette": "Mail"},
    {"name": "Modifier le contact", "open": open_card, "label": "Fonction", "text": "Maîtresse artisane",
     "question": "Abandonner la saisie ?", "module": "Contacts", "focus": "Annuler", "palette": "Mail"},
    {"name": "Partager", "open": open_share, "label": "Mot de passe", "text": "chantier-2026",
     "question": "Abandonner ce partage ?", "module": "Cloud", "focus": "Fermer", "palette": "Mail"},
    {"name": "the tasks' add field", "open": open_task_field, "label": "Ajouter une tâche", "text": "Rappeler Bertrand",
     "question": "Abandonner cette tâche ?", "module": "Tâches", "focus": "Ajouter", "palette": "Mail"},
]


def field_value(page, surface):
    field = page.by_label(surface["label"])
    return field.dom_property("value") if field is not None else None


def a_message_being_written_survives_every_shortcut(suite):
    make_dav_collections(suite)
    status, _, text = dav(suite, "PUT", BOOK + "jeanne-dubois.vcf", CARD, {"Content-Type": "text/vcard; charset=utf-8", "If-None-Match": "*"})
    check(status == 201, "PUT of the card answered %d %s" % (status, text))
    suite.cloud("seed", USER["id"], SHARED, {"content": "Plan du chantier Verdier\n"})
    tray = tray_host()
    page = signed_in(suite)
    wait_until(lambda: tray.watcher.items, "the program's tray item")
    pid = page.pid
    go(page, "Mail")
    page.wait_for_role("navigation", "Dossiers")
    composing(page)
    behind_the_dialog_nothing_moves(page, "the message window")
    for n, (name, move) in enumerate(moves(page, tray, "Agenda")):
        move()
        if n == 0:
            wait_until(lambda: page.by_role("dialog", QUESTION), "the question after %s" % name)
            suite.screenshot("writing-question-after-palette", page)
        answer(page, QUESTION, "Continuer la rédaction", name)
        check(body(page) == TEXT, "after %s the message holds %r" % (name, body(page)))
        check(current(page).startswith("Mail"), "after %s the program shows %r" % (name, current(page)))
    suite.screenshot("writing-kept", page)

    # Let go, the move goes on: Ctrl+Shift+E reaches the calendar with its new event.
    press(page, CONTROL, SHIFT, "E")
    answer(page, QUESTION, "Abandonner", "Ctrl+Shift+E")
    wait_until(lambda: current(page).startswith("Agenda"), "the calendar after the message was let go")
    check(page.by_role("dialog", "Nouveau message") is None, "the message window outlived its screen")
    page.wait_for_role("dialog", "Nouvel événement")
    suite.screenshot("writing-let-go-calendar", page)

    for surface in SURFACES:
        name = surface["name"]
        dialog = surface["open"](page)
        field = page.wait_until(lambda: page.by_label(surface["label"]), "the field %r of %s" % (surface["label"], name))
        field.clear().type(surface["text"])
        page.execute("arguments[0].focus()", button_in(page, dialog if dialog is not None else page.css("main header"), surface["focus"]))
        if dialog is not None:
            behind_the_dialog_nothing_moves(page, name)
        ways = moves(page, tray, surface["palette"])
        if dialog is not None:
            ways.append(("Escape", lambda: press(page, ESCAPE)))
        for n, (way, move) in enumerate(ways):
            move()
            if n == 0:
                wait_until(lambda: page.by_role("dialog", surface["question"]), "the question after %s" % way)
                suite.screenshot("writing-%s-question" % surface["module"].lower(), page)
            answer(page, surface["question"], "Continuer la saisie", "%s in %s" % (way, name))
            value = field_value(page, surface)
            check(value == surface["text"], "after %s, %s holds %r" % (way, name, value))
            check(current(page).startswith(surface["module"]), "after %s in %s the program shows %r" % (way, name, current(page)))
            check(alive(pid), "the program ended after %s in %s" % (way, name))
        # Let go from its own close where it has one, else by moving on.
        if dialog is not None:
            press(page, ESCAPE)
        else:
            press(page, CONTROL, "2")
        answer(page, surface["question"], "Abandonner", "the close of %s" % name)
        if dialog is not None:
            wait_until(lambda: page.by_role("dialog", name) is None and page.by_role("dialog", "~" + name) is None,
                       "%s to close" % name)

    # « Quitter » with a text typed, let go: the program ends as asked.
    dialog = open_new_contact(page)
    page.by_label("Prénom").type("Bertrand")
    tray.click("Quitter")
    question = wait_until(lambda: page.by_role("dialog", "Abandonner la saisie ?"), "the question after « Quitter »")
    # The program ends with the click: the driver must not wait for its answer.
    click_later(page, button_in(page, question, "Abandonner"))
    wait_until(lambda: not alive(pid), "the program to quit once the text was let go", TIMEOUT)
    page.quit()


# The page's script loop, busy for a minute: it can answer nothing.
HANG = "setTimeout(() => { const end = Date.now() + 60000; while (Date.now() < end); }, 100); return true"


def quitting_ends_a_program_whose_page_cannot_answer(suite):
    tray = tray_host()
    # At double scale on a dark desktop: the question as it is drawn there, then the hang.
    page = signed_in(suite, {"GDK_SCALE": "2", "GTK_THEME": "Adwaita:dark"})
    wait_until(lambda: tray.watcher.items, "the program's tray item")
    pid = page.pid
    go(page, "Contacts")
    page.wait_for_role("button", "Nouveau contact").click()
    dialog = page.wait_for_role("dialog", "Nouveau contact")
    page.by_label("Prénom").type("Bertrand")
    page.execute("arguments[0].focus()", button_in(page, dialog, "Annuler"))
    press(page, ESCAPE)
    wait_until(lambda: page.by_role("dialog", "Abandonner la saisie ?"), "the question after Escape")
    suite.screenshot("writing-question-x2-dark", page)
    answer(page, "Abandonner la saisie ?", "Continuer la saisie", "Escape")
    page.execute(HANG)
    with aside():
        time.sleep(0.5)  # the loop has begun
    tray.click("Quitter")
    wait_until(lambda: not alive(pid), "the program to quit with its page hung", TIMEOUT)
    page.quit()


run_suite([a_message_being_written_survives_every_shortcut, quitting_ends_a_program_whose_page_cannot_answer])
