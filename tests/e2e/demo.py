#!/usr/bin/python3
"""The demonstration in the real program: "Continuer en mode démonstration" on the sign-in screen
opens the whole interface on the in-memory data set; every module draws its data, the scripted
assistant answers with its citations and a proposal confirmed creates the task once; signing out
leads back to the sign-in screen. Nothing reaches the cloud or mail servers, and neither the keyring
nor the program's data folder (local storage apart) changes. Screenshots in both themes."""
import hashlib
import os

from harness import check, in_application, on_sign_in_screen, run_suite, set_theme, wait_until

DEMO_BUTTON = "Continuer en mode démonstration"
OWNER = "Julien Marchal"
APP_FOLDER = "fr.norvelsuite.desktop"
BANNER = "Données de démonstration — aucun serveur n’est connecté."

# Each module of the frame, with a text of the data set its screen must draw.
MODULES = [
    ("Mail", "mail", "Votre relevé de compte d’août est disponible"),
    ("Cloud", "cloud", "Chantiers 2026"),
    ("Agenda", "calendar", "Point d’équipe du lundi"),
    ("Tâches", "tasks", "Confirmer la nouvelle date de livraison du quartz"),
    ("Contacts", "contacts", "Claire Verdier"),
    ("Docs", "docs", "~La démonstration n’a pas de serveur de documents."),
    ("Photos", "photos", "~photos et vidéos"),
]


def tree(root, skip=()):
    """Relative path -> SHA-256 of every file under root, the skipped sub-folders left out."""
    found = {}
    for folder, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if os.path.relpath(os.path.join(folder, d), root) not in skip]
        for name in files:
            path = os.path.join(folder, name)
            with open(path, "rb") as handle:
                found[os.path.relpath(path, root)] = hashlib.sha256(handle.read()).hexdigest()
    return found


def own_files(suite):
    """What the program keeps of the user's: its data folder (the web view's storage apart, which
    holds the page's local storage) and its configuration folder (the window's state apart)."""
    data = tree(os.path.join(suite.env["XDG_DATA_HOME"], APP_FOLDER), skip=("webkit",))
    config = tree(os.path.join(suite.env["XDG_CONFIG_HOME"], APP_FOLDER))
    config.pop(".window-state.json", None)
    return data, config


def module_button(page, label):
    navigation = page.by_role("navigation", "Navigation principale")
    check(navigation is not None, "no main navigation")
    return page.wait_for_role("button", "~" + label)


def visit(suite, page, label, slug, text, theme):
    module_button(page, label).click()
    page.wait_for_text(text)
    suite.screenshot("%s-%s" % (slug, theme), page)


def walks_through_the_demonstration(suite):
    page = suite.start_program()
    page.wait_for_role("button", DEMO_BUTTON)
    # The first start: the store and the data folder as the sign-in screen leaves them.
    keyring_before = suite.keyring()
    files_before = own_files(suite)
    suite.cloud("clearRequests")

    page.by_role("button", DEMO_BUTTON).click()
    wait_until(lambda: in_application(page), "the application after entering the demonstration")
    page.wait_for_text(BANNER)
    # The identity arrives after the first frame is drawn; a loaded machine shows the gap.
    page.wait_for_role("button", "~" + OWNER)

    for dark, theme in ((False, "light"), (True, "dark")):
        set_theme(page, dark, OWNER)
        for label, slug, text in MODULES:
            visit(suite, page, label, slug, text, theme)

    # The calendar opens on the data set's week, whatever today is.
    module_button(page, "Agenda").click()
    page.wait_for_text("~31 août")

    # The scripted assistant: a question answered with the data set's file and messages cited.
    module_button(page, "NorvelIA").click()
    box = page.wait_for_role("textbox", "Votre question")
    box.type("Où en est le devis Verdier ?\ue007")
    page.wait_for_text("~Voici ce que j’ai trouvé au sujet du devis Verdier", timeout=60)
    page.wait_for_text("~Devis_Verdier_2026-04.pdf")
    suite.screenshot("assistant-dark", page)

    # A proposal confirmed creates the task once.
    box = page.wait_for_role("textbox", "Votre question")
    box.type("Rappelle-moi de relancer Verdier.\ue007")
    page.wait_for_text("~La tâche est prête, en attente de votre validation.", timeout=60)
    suite.screenshot("assistant-proposal-dark", page)
    page.wait_for_role("button", "Créer une tâche").click()
    module_button(page, "Tâches").click()
    page.wait_for_text("Relancer Madame Verdier au sujet du devis d’avril")
    count = page.execute("return [...document.querySelectorAll('body *')].filter(e => e.childElementCount === 0"
                         " && e.textContent.trim() === 'Relancer Madame Verdier au sujet du devis d’avril').length")
    check(count == 1, "the confirmed task shows %d times" % count)
    set_theme(page, False, OWNER)
    suite.screenshot("tasks-after-proposal-light", page)

    # Signing out of the demonstration leads back to the sign-in screen.
    page.wait_for_role("button", "~" + OWNER).click()
    page.wait_for_role("menuitem", "~Se déconnecter").click()
    wait_until(lambda: on_sign_in_screen(page), "the sign-in screen after leaving the demonstration")
    check(page.by_role("button", DEMO_BUTTON) is not None, "no way back into the demonstration")
    suite.screenshot("after-sign-out", page)

    check(suite.cloud("requests") == [], "the demonstration reached the cloud server: %r" % (suite.cloud("requests")[:3],))
    check(suite.keyring() == keyring_before, "the keyring changed: %r" % (suite.keyring(),))
    check(own_files(suite) == files_before, "the program's own files changed: %r -> %r" % (files_before, own_files(suite)))
    check(not os.path.exists(os.path.join(suite.env["XDG_DATA_HOME"], APP_FOLDER, "synchro-dossiers.json")),
          "the demonstration wrote a synchronisation register")
    page.quit()


run_suite([walks_through_the_demonstration])
