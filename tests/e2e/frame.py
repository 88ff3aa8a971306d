#!/usr/bin/python3
"""The frame in the real program, signed in against the test cloud server: the bars draw in both
themes and densities, Ctrl+K opens the palette, and the title bar's close button quits the program
when the desktop has no tray host. Then, with a tray host on the suite's bus: the tray's "Nouveau
message" reaches the page, and closing hides the window while the program stays in the tray.
Without-tray tests come first: once the fake host owns its name it stays for the suite."""
import subprocess
import time

from harness import TIMEOUT, TrayHost, alive, check, click_later, open_palette, press, run_suite, signed_in, wait_until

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
    field = page.execute("return document.activeElement")
    check(field is not None and field.attribute("aria-label") == "Rechercher", "the palette's field has not the focus")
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
    the_frame_draws_after_the_sign_in,
    ctrl_k_opens_the_palette,
    closing_without_a_tray_host_quits,
    with_a_tray_host_new_mail_reaches_the_page_and_closing_hides,
])
