#!/usr/bin/python3
"""A message being written in the real program, against every way the frame has of leaving the
mail screen or opening another message: the palette, the shortcuts, Alt+Left and the tray's menu.
Each one asks "Abandonner ce message ?" first; declined, the text is still there and the program
still on Mail; accepted, the move goes on."""
from harness import CONTROL, TrayHost, check, go, open_palette, press, run_suite, signed_in, wait_until

SHIFT, ALT, LEFT = "\ue008", "\ue00a", "\ue012"
TEXT = "Bonjour Claire, le devis suit."
QUESTION = "Abandonner ce message ?"

# The module whose sidebar entry is marked as the current page.
CURRENT = r"""
const nav = [...document.querySelectorAll('nav')].find((n) => n.getAttribute('aria-label') === 'Navigation principale');
const on = nav && nav.querySelector('[aria-current="page"]');
return on ? (on.getAttribute('aria-label') || on.textContent || '').replace(/\s+/g, ' ').trim() : null;
"""


def current(page):
    return page.execute(CURRENT) or ""


def body(page):
    field = page.by_label("Corps du message")
    return field.dom_property("value") if field is not None else None


def composing(page):
    page.wait_for_role("button", "Nouveau message").click()
    page.wait_for_role("dialog", "Nouveau message")
    page.by_label("Corps du message").type(TEXT)
    # Out of the text, as after a click on the window's buttons: the frame leaves a field's keys alone.
    page.execute("[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Joindre un fichier').focus()")


def palette_agenda(page):
    open_palette(page)
    wait_until(lambda: page.execute("const el = document.activeElement; return el && el.getAttribute('aria-label')") == "Rechercher",
               "the palette's field to have the focus")
    for letter in "ouvrir agenda":
        press(page, letter)
    page.wait_for_role("option", "~Ouvrir Agenda").click()


def a_message_being_written_survives_every_shortcut(suite):
    tray = TrayHost()
    page = signed_in(suite)
    wait_until(lambda: tray.watcher.items, "the program's tray item")
    go(page, "Mail")
    page.wait_for_role("navigation", "Dossiers")
    composing(page)
    moves = [
        ("Ctrl+K then « Ouvrir Agenda »", lambda: palette_agenda(page)),
        ("Ctrl+Shift+N", lambda: press(page, CONTROL, SHIFT, "N")),
        ("Alt+Left", lambda: press(page, ALT, LEFT)),
        ("Ctrl+3", lambda: press(page, CONTROL, "3")),
        ("Ctrl+Shift+E", lambda: press(page, CONTROL, SHIFT, "E")),
        ("the tray's « Nouvelle tâche »", lambda: tray.click("Nouvelle tâche")),
        ("the tray's « Nouveau message »", lambda: tray.click("Nouveau message")),
    ]
    for n, (name, move) in enumerate(moves):
        move()
        question = wait_until(lambda: page.by_role("dialog", QUESTION), "the question after %s" % name)
        if n == 0:
            suite.screenshot("writing-question-after-palette", page)
        # Its own buttons, not the composer's below it.
        page.execute("[...arguments[0].querySelectorAll('button')].find((b) => b.textContent.trim() === 'Continuer la rédaction').click()",
                     question)
        wait_until(lambda: page.by_role("dialog", QUESTION) is None, "the question to close after %s" % name)
        check(body(page) == TEXT, "after %s the message holds %r" % (name, body(page)))
        check(current(page).startswith("Mail"), "after %s the program shows %r" % (name, current(page)))
    suite.screenshot("writing-kept", page)

    # Let go, the move goes on: Ctrl+Shift+E reaches the calendar with its new event.
    press(page, CONTROL, SHIFT, "E")
    question = wait_until(lambda: page.by_role("dialog", QUESTION), "the question")
    page.execute("[...arguments[0].querySelectorAll('button')].find((b) => b.textContent.trim() === 'Abandonner').click()", question)
    wait_until(lambda: current(page).startswith("Agenda"), "the calendar after the message was let go")
    check(page.by_role("dialog", "Nouveau message") is None, "the message window outlived its screen")
    page.wait_for_role("dialog")
    suite.screenshot("writing-let-go-calendar", page)
    press(page, "\ue00c")
    page.quit()


run_suite([a_message_being_written_survives_every_shortcut])
