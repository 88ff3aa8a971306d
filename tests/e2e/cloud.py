#!/usr/bin/python3
"""The cloud drive in the real program, against the test cloud server behind the cloud host:
browsing in a list and a grid with previews, a folder made, renamed, moved, copied, marked as a
favourite, put in the trash and restored; files dropped from another window and picked in the real
file dialog going through the upload queue and its panel, a 60 MiB file in chunks with its progress
moving; a link shared with a password and an expiry day; a real local folder chosen in the real
folder dialog and kept up to date through the native synchro_ commands (a file changed, a failure
in the middle of a batch, the stop button, a name the cloud refuses); another account signing in;
the screens looked at in both themes."""
import base64
import datetime
import os
import time

from harness import ENTER, SET_VALUE, USER, check, focus_after, go, press, run_suite, sign_in, sign_out, wait_until
from cloud_steps import (cloud_drive, drag_onto_window, names_listed, open_folder, panel_button, pick_in_dialog, png,
                         register, select, server_names, server_node, sync_dialog, wait_listed, within, write)

BOB = {"id": "bob@example.test", "password": "bob-pw", "displayName": "Bob Durand", "email": "bob@example.test"}
MIB = 1024 * 1024

# --- the drive ---------------------------------------------------------------------------------------

def browse_and_organise(suite):
    suite.cloud("seed", USER["id"], "Documents/Factures/janvier.pdf", {"content": "%PDF-1.4 facture"})
    suite.cloud("seed", USER["id"], "Documents/rapport.txt", {"content": "Rapport annuel"})
    suite.cloud("seed", USER["id"], "Photos/plage.png", {"content": {"base64": base64.b64encode(
        png(64, 48, (40, 120, 200))).decode()}})
    suite.cloud("seed", USER["id"], "Photos/montagne.png", {"content": {"base64": base64.b64encode(
        png(48, 64, (90, 160, 60))).decode()}})
    suite.cloud("seed", USER["id"], "notes.md", {"content": "# Notes"})
    page = cloud_drive(suite)
    wait_listed(page, "Documents")
    check(names_listed(page)[:3] == ["Documents", "Photos", "notes.md"], "the root lists %r" % names_listed(page))
    suite.screenshot("list-light", page)

    open_folder(page, "Documents")
    wait_listed(page, "rapport.txt")
    page.by_role("button", "Nouveau").click()
    page.wait_for_role("menuitem", "~Nouveau dossier").click()
    wait_listed(page, "Nouveau dossier")
    check(server_node(suite, "Documents/Nouveau dossier")["kind"] == "folder", "no new folder on the server")

    select(page, "Nouveau dossier")
    panel_button(page, "Renommer").click()
    # The name replaced as by a selection typed over (WebDriver's clear would leave the field,
    # which validates it), then Enter.
    field = page.wait_for_role("textbox", "Nouveau nom")
    page.execute(SET_VALUE, field, "Archives")
    page.wait_until(lambda: field.dom_property("value") == "Archives", "the new name in the field")
    field.type(ENTER)
    wait_listed(page, "Archives")
    check(server_names(suite, "Documents") == ["Archives", "Factures", "rapport.txt"], "after the rename: %r" % server_names(suite, "Documents"))

    select(page, "rapport.txt")
    panel_button(page, "Déplacer").click()
    dialog = page.wait_for_role("dialog", "Déplacer vers…")
    page.wait_until(lambda: within(page, dialog, "button", "Documents"), "Documents in the move dialog").click()
    page.wait_until(lambda: within(page, dialog, "button", "Archives"), "Archives in the move dialog").click()
    suite.screenshot("move-light", page)
    within(page, dialog, "button", "Déplacer ici").click()
    wait_until(lambda: page.by_role("dialog", "Déplacer vers…") is None, "the move dialog to close")
    wait_listed(page, "rapport.txt", present=False)
    check(server_names(suite, "Documents/Archives") == ["rapport.txt"], "moved: %r" % server_names(suite, "Documents/Archives"))

    page.by_role("button", "NorvelCloud").click()
    select(page, "notes.md")
    panel_button(page, "Copier").click()
    dialog = page.wait_for_role("dialog", "Copier vers…")
    page.wait_until(lambda: within(page, dialog, "button", "Documents"), "Documents in the copy dialog").click()
    within(page, dialog, "button", "Copier ici").click()
    wait_until(lambda: page.by_role("dialog", "Copier vers…") is None, "the copy dialog to close")
    wait_until(lambda: "notes.md" in server_names(suite, "Documents"), "the copy on the server")
    check("notes.md" in server_names(suite, ""), "the copy took the original away")

    panel_button(page, "Favori").click()
    wait_until(lambda: server_node(suite, "notes.md")["favorite"], "the favourite on the server")
    panel_button(page, "Retirer")
    page.by_role("button", "Favoris").click()
    wait_until(lambda: names_listed(page) == ["notes.md"], "the favourites alone (%r)" % names_listed(page))

    within(page, page.by_role("navigation", "Sections"), "button", "Accueil").click()
    open_folder(page, "Documents")
    select(page, "Archives")
    # From the keyboard: the button leaves with the entry, the focus goes to the entry after it.
    page.execute("arguments[0].focus()", panel_button(page, "Corbeille"))
    press(page, ENTER)
    wait_listed(page, "Archives", present=False)
    focus_after(page, "« Corbeille »", lambda f: f["row"] and f["name"].startswith("Factures"))
    check(server_node(suite, "Documents/Archives") is None, "Archives is still in place on the server")
    page.by_role("button", "Corbeille").click()
    wait_until(lambda: names_listed(page) == ["Archives"], "the trash alone")
    page.wait_for_text("~Ces éléments ont été supprimés.")
    suite.screenshot("trash-light", page)
    select(page, "Archives")
    page.execute("arguments[0].focus()", panel_button(page, "Restaurer"))
    press(page, ENTER)
    wait_listed(page, "Archives", present=False)
    # The trash left empty: what it offers next takes the focus.
    focus_after(page, "« Restaurer »", lambda f: f["name"] == "Retour à l’accueil", may_be_lost=True)
    wait_until(lambda: server_names(suite, "Documents/Archives") == ["rapport.txt"], "Archives restored with its file")

    within(page, page.by_role("navigation", "Sections"), "button", "Accueil").click()
    open_folder(page, "Photos")
    page.by_role("radio", "Grille").click()
    images = page.wait_until(lambda: [i for i in page.css_all("ul.grid img")] if len(page.css_all("ul.grid img")) == 2 else None,
                             "two previews in the grid")
    page.wait_until(lambda: all(page.execute("return arguments[0].complete && arguments[0].naturalWidth > 0", i) for i in images),
                    "the previews to be drawn")
    check(all(page.execute("return arguments[0].src.startsWith('blob:')", i) for i in images), "a preview is not a local address")
    suite.screenshot("grid-light", page)
    page.by_role("radio", "Liste").click()


# --- the upload queue --------------------------------------------------------------------------------

def uploads_dropped_and_picked(suite):
    here = suite.path("a-envoyer")
    os.makedirs(here, exist_ok=True)
    dropped = os.path.join(here, "compte rendu é.txt")
    with open(dropped, "w") as f:
        f.write("déposé depuis une autre fenêtre")
    picked = os.path.join(here, "devis.txt")
    with open(picked, "w") as f:
        f.write("choisi dans le sélecteur")
    large = os.path.join(here, "sauvegarde.bin")
    with open(large, "wb") as f:
        for i in range(60):
            f.write(bytes([i]) * MIB)

    page = cloud_drive(suite)
    open_folder(page, "Documents")
    # Dropped while another module is shown: it goes to the folder the drive last showed.
    go(page, "Agenda")
    drag_onto_window(suite, dropped)
    page.wait_until(lambda: page.css('aside[aria-label="Envois de fichiers"]'), "the upload panel")
    wait_until(lambda: "compte rendu é.txt" in server_names(suite, "Documents"), "the dropped file on the server")
    check(server_node(suite, "Documents/compte rendu é.txt")["size"] == len("déposé depuis une autre fenêtre".encode()),
          "the dropped file's size")
    page.wait_for_text("1 fichier traité")
    suite.screenshot("dropped-elsewhere-light", page)

    go(page, "Cloud")
    open_folder(page, "Documents")
    page.by_role("button", "Nouveau").click()
    item = page.wait_for_role("menuitem", "~Déposer des fichiers")
    pick_in_dialog(suite, page, item.click, picked)
    wait_until(lambda: "devis.txt" in server_names(suite, "Documents"), "the picked file on the server")
    wait_listed(page, "devis.txt")
    page.wait_for_text("2 fichiers traités")

    # Each chunk waits a little on the server, so that the progress can be seen moving.
    suite.cloud("failNext", {"method": "PUT", "path": "/remote.php/dav/uploads/", "delayMs": 800, "times": 6})
    page.by_role("button", "Nouveau").click()
    item = page.wait_for_role("menuitem", "~Déposer des fichiers")
    pick_in_dialog(suite, page, item.click, large)
    bar = page.wait_for_role("progressbar", "Envoi de sauvegarde.bin")
    seen = set()

    def progressed():
        current = page.by_role("progressbar", "Envoi de sauvegarde.bin")
        if current is None:
            return True
        seen.add(int(float(current.attribute("aria-valuenow") or 0)))
        return False
    page.wait_for_text("~Envoi en cours — ")
    suite.screenshot("large-upload-light", page)
    wait_until(progressed, "the large upload to finish", 240)
    check(any(0 < value < 60 * MIB for value in seen), "the progress never moved between 0 and the end: %r" % sorted(seen))
    check(bar is not None, "no progress bar")
    wait_until(lambda: "sauvegarde.bin" in server_names(suite, "Documents"), "the large file on the server")
    check(server_node(suite, "Documents/sauvegarde.bin")["size"] == 60 * MIB, "the large file's size on the server")
    assembled = [a for a in suite.cloud("assemblies") if a["target"] == "/Documents/sauvegarde.bin"]
    check(len(assembled) == 1, "the large file did not take the chunked upload: %r" % suite.cloud("assemblies"))
    page.wait_for_text("3 fichiers traités")
    suite.screenshot("uploads-done-light", page)
    within(page, page.css('aside[aria-label="Envois de fichiers"]'), "button", "Fermer").click()
    wait_until(lambda: page.by_text("3 fichiers traités") is None, "the panel to clear")


# --- shares ------------------------------------------------------------------------------------------

def share_with_password_and_expiry(suite):
    page = cloud_drive(suite)
    open_folder(page, "Documents")
    select(page, "devis.txt")
    panel_button(page, "Partager").click()
    dialog = page.wait_for_role("dialog", "Partager « devis.txt »")
    page.wait_for_text("Cet élément n’est partagé avec personne.")
    check(within(page, dialog, "radio", "Dépôt de fichiers") is None, "a file offers the upload right")
    today = datetime.date.today()
    check(page.by_label("~Expire le").attribute("min") == (today + datetime.timedelta(days=1)).isoformat(), "the expiry does not start at tomorrow")
    # The server takes a link expiring today as already expired: refused here, nothing sent.
    page.execute(SET_VALUE, page.by_label("~Expire le"), today.isoformat())
    within(page, dialog, "button", "Créer le lien").click()
    page.wait_for_text("La date d’expiration doit être postérieure à aujourd’hui.")
    check(suite.cloud("shares", USER["id"]) == [], "a link expiring today reached the server")
    day = (today + datetime.timedelta(days=10)).isoformat()
    page.by_label("~Mot de passe").type("secret-partage")
    page.execute(SET_VALUE, page.by_label("~Expire le"), day)
    within(page, dialog, "button", "Créer le lien").click()
    page.wait_until(lambda: page.by_text("Lien copié") or page.by_text("Lien créé"), "the link's toast")
    shares = wait_until(lambda: suite.cloud("shares", USER["id"]), "the share on the server")
    check(len(shares) == 1, "%d shares" % len(shares))
    check(shares[0].get("expiration") == day + " 00:00:00", "the share expires %r, not on %s" % (shares[0].get("expiration"), day))
    check(shares[0].get("passwordHash"), "the share has no password")
    page.wait_until(lambda: within(page, dialog, "button", "Retirer ce partage"), "the share in the list")
    page.wait_for_text("Mot de passe")
    suite.screenshot("share-light", page)
    within(page, dialog, "button", "Fermer").click()


# --- folder synchronisation --------------------------------------------------------------------------

def sync_now(page, dialog):
    """Presses "Synchroniser maintenant" once no pass is running (the button is hidden during one)."""
    page.wait_until(lambda: within(page, dialog, "button", "Synchroniser maintenant"), "the pass button").click()


def folders_synchronised(suite):
    tracked = suite.path("home", "Rapports")
    for name, text in (("a.txt", "premier"), ("b.txt", "deuxième"), ("sous/c.txt", "troisième"), ("bad:name.txt", "refusé")):
        write(os.path.join(tracked, name), text)
    page = cloud_drive(suite)
    dialog = sync_dialog(page)
    page.wait_for_text("Aucun dossier suivi. Choisissez Documents, Images, ou n’importe quel autre.")
    check(not page.by_text("~Windows") and not page.by_text("~barre des tâches"), "the dialog names Windows")
    pick_in_dialog(suite, page, within(page, dialog, "button", "Ajouter un dossier").click, tracked, "the folder dialog")
    page.wait_for_text(tracked)
    toggle = page.wait_until(lambda: page.by_label("~Garder ces dossiers à jour"), "the switch")
    wait_until(lambda: toggle.enabled, "the switch to be enabled")
    toggle.click()
    wait_until(lambda: server_names(suite, "NorvelSuite/Rapports") == ["a.txt", "b.txt", "sous"], "the folder on the server", 120)
    wait_until(lambda: server_names(suite, "NorvelSuite/Rapports/sous") == ["c.txt"], "the sub-folder on the server")
    page.wait_for_text("~3 fichiers déposés sur NorvelCloud.")
    page.wait_for_text(os.path.join(tracked, "bad:name.txt"))
    page.wait_for_text("~Ce nom contient le caractère « : », que les fichiers partagés ne peuvent pas porter.")
    state = register(page)
    check(state["total_envoyes"] == 3 and state["reglages"]["actif"], "the register after the first pass: %r" % state)
    # The folders were found or made once: one MKCOL each, none repeated.
    made = [r["path"] for r in suite.cloud("requests") if r["method"] == "MKCOL" and "/NorvelSuite" in r["path"]]
    check(len(made) == len(set(made)) == 3, "folders made: %r" % made)
    suite.screenshot("sync-light", page)

    # A changed file goes again on the next pass, next to the copy already sent.
    first = register(page)
    time.sleep(1.1)
    write(os.path.join(tracked, "a.txt"), "premier, revu")
    sync_now(page, dialog)
    wait_until(lambda: "a (2).txt" in server_names(suite, "NorvelSuite/Rapports"), "the changed file on the server", 120)
    check(server_node(suite, "NorvelSuite/Rapports/a (2).txt")["size"] == len("premier, revu"), "the changed copy's size")
    # Recorded in place of the first copy: the register keeps one line per local file.
    wait_until(lambda: register(page)["dernier_passage"] > first["dernier_passage"], "the changed file recorded")
    check(register(page)["total_envoyes"] == 3, "the register after the change: %r" % register(page))

    # The third file of a batch fails: the first two are recorded, the failure names the third,
    # the rest wait for the next pass.
    for i in range(1, 6):
        write(os.path.join(tracked, "lot", "%d.txt" % i), "fichier %d" % i)
    suite.cloud("clearRequests")
    suite.cloud("failNext", {"method": "PUT", "path": "/NorvelSuite/Rapports/lot/3.txt", "status": 503})
    sync_now(page, dialog)
    alert = page.wait_for_text("~« 3.txt » n’a pas pu être envoyé")
    sent = [r["path"].rsplit("/", 1)[1] for r in suite.cloud("requests") if r["method"] == "PUT" and "/lot/" in r["path"] and r["status"] < 300]
    after = register(page)
    check(after["total_envoyes"] == 3 + len(sent), "recorded %d with %r sent before the failure" % (after["total_envoyes"], sent))
    check("3.txt" in (after["derniere_erreur"] or ""), "the register's failure: %r" % after["derniere_erreur"])
    suite.screenshot("sync-failure-light", page)
    check(alert is not None, "no failure shown")
    sync_now(page, dialog)
    wait_until(lambda: server_names(suite, "NorvelSuite/Rapports/lot") == ["%d.txt" % i for i in range(1, 6)],
               "the rest of the batch on the next pass", 120)
    wait_until(lambda: page.by_text("~« 3.txt » n’a pas pu être envoyé") is None, "the failure to clear")

    # "Arrêter" lets the current file finish and sends nothing more of that batch.
    for i in range(1, 7):
        write(os.path.join(tracked, "arret", "%d.txt" % i), "fichier %d" % i)
    before = register(page)["total_envoyes"]
    suite.cloud("failNext", {"method": "PUT", "path": "/NorvelSuite/Rapports/arret/", "delayMs": 1500, "times": 6})
    sync_now(page, dialog)
    page.wait_until(lambda: within(page, dialog, "button", "Arrêter"), "the stop button").click()
    page.wait_until(lambda: within(page, dialog, "button", "Synchroniser maintenant"), "the pass to end", 120)
    stopped = register(page)["total_envoyes"] - before
    on_server = len(server_names(suite, "NorvelSuite/Rapports/arret"))
    check(1 <= stopped <= 2 and on_server == stopped, "after the stop: %d recorded, %d on the server" % (stopped, on_server))
    suite.cloud("clearFailures")
    sync_now(page, dialog)
    wait_until(lambda: len(server_names(suite, "NorvelSuite/Rapports/arret")) == 6, "the rest after the stop", 120)


def another_account_signs_in(suite):
    suite.cloud("addUser", BOB)
    page = cloud_drive(suite)
    state = register(page)
    check(state["reglages"]["actif"] and state["total_envoyes"] > 0, "alice's register: %r" % state)
    sign_out(page)
    sign_in(page, remember=True, user=BOB)
    go(page, "Cloud")
    dialog = sync_dialog(page)
    page.wait_for_text("~Ces dossiers étaient synchronisés avec un autre compte.")
    state = register(page)
    check(not state["reglages"]["actif"] and state["total_envoyes"] == 0, "bob's register: %r" % state)
    suite.screenshot("account-changed-light", page)
    check(server_node(suite, "NorvelSuite", BOB) is None, "alice's folders went to bob's cloud")
    within(page, dialog, "button", "Fermer").click()
    sign_out(page, BOB)


def screens_in_both_themes(suite):
    for theme, env in (("light", None), ("dark", {"GTK_THEME": "Adwaita:dark"})):
        suite.cloud("seed", BOB["id"], "Images/ciel %s.png" % theme, {"content": {"base64": base64.b64encode(
            png(64, 40, (200, 120, 40))).decode()}})
        suite.cloud("seed", BOB["id"], "Budget %s.ods" % theme, {"size": 4096})
        page = cloud_drive(suite, env, BOB)
        wait_listed(page, "Images")
        select(page, "Images")
        suite.screenshot("drive-" + theme, page)
        open_folder(page, "Images")
        page.by_role("radio", "Grille").click()
        page.wait_until(lambda: page.css("ul.grid img"), "a preview")
        suite.screenshot("grid-" + theme, page)
        page.by_role("radio", "Liste").click()
        page.by_role("button", "NorvelCloud").click()
        select(page, "Budget %s.ods" % theme)
        panel_button(page, "Partager").click()
        page.wait_for_role("dialog", "~Partager « Budget")
        suite.screenshot("share-" + theme, page)
        within(page, page.by_role("dialog", "~Partager « Budget"), "button", "Fermer").click()
        sync_dialog(page)
        page.wait_for_text("Synchroniser mes dossiers")
        suite.screenshot("sync-" + theme, page)
        page.quit()


ONLY = os.environ.get("NORVEL_E2E_ONLY", "").split()  # a few tests by name, while working on them
run_suite([test for test in [browse_and_organise, uploads_dropped_and_picked, share_with_password_and_expiry, folders_synchronised,
           another_account_signs_in, screens_in_both_themes] if not ONLY or test.__name__ in ONLY])
