#!/usr/bin/python3
"""One user's day in the real program, against the private Dovecot, the SMTP relay, Radicale and
the test cloud server: a sign-in that stays, a message and its attachment read, a reply with a file
from the real picker, an event with an invitee and a task by quick entry, a contact edited, a
30 MiB file uploaded through the picker and shared, a search across every domain from the palette,
a quit from the tray and a start again that resumes in the same window place, then a sign-out that
leaves nothing in the keyring. Every module is photographed on the way."""
import datetime
import os
import re
import time

from harness import (AGENDA, BOOK, CONTROL, ENTER, ESCAPE, TASK_LIST, USER, TrayHost, alive, answer_dialog, check,
                     dav, dav_object_with, go, imap_append, imap_messages, in_application, make_dav_collections,
                     on_sign_in_screen, press, run_suite, set_value, sign_in, sign_out, signed_in, type_at_caret,
                     wait_until, windows)
import session as xvfb

TOKEN = "Verdier"
BOB = {"id": "bob@example.test", "password": "bob-pw"}
DEVIS = b"%PDF-1.4\n% devis Verdier\n" + bytes(range(256)) * 4
BIG = 30 * 1024 * 1024
PLACE = (137, 91)  # where the user leaves the window before quitting


def lines(data):
    import base64
    text = base64.b64encode(data).decode()
    return "\n".join(text[i:i + 76] for i in range(0, len(text), 76))


def seed(suite):
    """What the day starts with: a message with an attachment, a card, a file, all naming Verdier."""
    imap_append(suite, USER, "INBOX", (
        "From: Bob Martin <bob@example.test>\nTo: alice@example.test\nSubject: Devis Verdier\n"
        "Date: Mon, 14 Dec 2026 09:00:00 +0100\nMessage-ID: <devis.verdier@example.test>\nMIME-Version: 1.0\n"
        "Content-Type: multipart/mixed; boundary=\"mix\"\n\n--mix\nContent-Type: text/plain; charset=utf-8\n\n"
        "Bonjour Alice,\nle devis Verdier est joint.\nBob\n--mix\nContent-Type: application/pdf; name=\"devis.pdf\"\n"
        "Content-Disposition: attachment; filename=\"devis.pdf\"\nContent-Transfer-Encoding: base64\n\n%s\n--mix--\n"
        % lines(DEVIS)).encode())
    make_dav_collections(suite)
    card = "\r\n".join(["BEGIN:VCARD", "VERSION:3.0", "N:Verdier;Claire;;;", "FN:Claire Verdier", "ORG:Atelier Verdier;",
                        "TITLE:Architecte", "EMAIL;TYPE=INTERNET:claire@example.test", "UID:day-claire-verdier", "END:VCARD", ""])
    status, _, text = dav(suite, "PUT", BOOK + "claire-verdier.vcf", card,
                          {"Content-Type": "text/vcard; charset=utf-8", "If-None-Match": "*"})
    check(status == 201, "PUT of the card answered %d %s" % (status, text))
    suite.cloud("seed", USER["id"], "Chantier/Plan Verdier.txt", {"content": "Plan du chantier Verdier\n"})


def the_day(suite):
    seed(suite)
    attached = suite.path("a-joindre", "reponse-verdier.txt")
    os.makedirs(os.path.dirname(attached), exist_ok=True)
    with open(attached, "w") as f:
        f.write("Devis signé.\n")
    big = suite.path("a-deposer", "maquette-verdier.bin")
    os.makedirs(os.path.dirname(big), exist_ok=True)
    with open(big, "wb") as f:
        f.write(os.urandom(1024 * 1024) * 30)

    host = TrayHost()
    page = suite.start_program()
    page.wait_until(lambda: on_sign_in_screen(page), "the sign-in screen")
    suite.screenshot("sign-in", page)
    sign_in(page, remember=True)
    check(USER["password"] in suite.keyring().values(), "a remembered sign-in left no password in the keyring")
    suite.screenshot("home", page)

    # Mail: the message read, its attachment saved through the real save dialog.
    go(page, "Mail")
    page.wait_for_role("navigation", "Dossiers")
    page.wait_for_role("button", "~Bob Martin").click()
    page.wait_for_role("heading", "Devis Verdier")
    save = page.wait_for_role("button", "~devis.pdf")
    suite.screenshot("mail", page)
    target = suite.path("telechargements", "devis.pdf")
    os.makedirs(os.path.dirname(target), exist_ok=True)
    before = windows(suite, page)
    save.click()
    answer_dialog(suite, page, before, ["ctrl+a", "type:" + target, "Return"])
    wait_until(lambda: os.path.exists(target) and open(target, "rb").read() == DEVIS, "the attachment saved")

    # The answer, with a file chosen in the picker.
    wait_until(lambda: (lambda b: b if b is not None and b.enabled else None)(page.by_role("button", "Répondre")),
               "Répondre enabled").click()
    page.wait_for_role("dialog", "Nouveau message")
    type_at_caret(page, "Merci Bob, voici ma réponse.")
    before = windows(suite, page)
    page.by_role("button", "Joindre un fichier").click()
    answer_dialog(suite, page, before, ["ctrl+l", "type:" + attached, "Return"])
    page.wait_for_role("button", "Retirer reponse-verdier.txt")
    # Back from the picker, the message window holds the focus again.
    check(page.execute("const d = document.querySelector('[role=dialog]'); return !!d && d.contains(document.activeElement)"),
          "the focus left the message window after the picker")
    page.by_role("button", "Envoyer").click()
    page.wait_for_text("Message envoyé")
    got = wait_until(lambda: [m for m, _ in imap_messages(suite, USER, "Sent", TOKEN) if m["Subject"] == "Re : Devis Verdier"],
                     "the answer in Sent")
    check([p.get_filename() for p in got[0].iter_attachments()] == ["reponse-verdier.txt"], "the answer's attachments")

    # An event with an invitee, a task by quick entry.
    go(page, "Agenda")
    page.wait_for_role("button", "Nouvel événement").click()
    dialog = page.wait_for_role("dialog", "Nouvel événement")
    page.by_label("~Intitulé").type("Visite chantier Verdier")
    set_value(page, page.by_label("Date"), datetime.date.today().isoformat())
    set_value(page, page.by_label("Début"), "10:00")
    set_value(page, page.by_label("Fin"), "11:00")
    page.by_label("Invités").type("bob@example.test")
    page.execute("""const [box] = arguments; return [...box.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Ajouter').click()""", dialog)
    page.wait_for_text("Rendez-vous ajouté")
    page.wait_for_role("button", "~Visite chantier Verdier")
    suite.screenshot("calendar", page)
    _, _, text = dav_object_with(suite, AGENDA, "SUMMARY:Visite chantier Verdier")
    check(re.search(r"ATTENDEE[^\r\n]*:mailto:bob@example\.test", text, re.I), "bob is not invited:\n" + text)

    go(page, "Tâches")
    field = page.wait_for_role("textbox", "Ajouter une tâche")
    wait_until(lambda: field.enabled, "the add field")
    field.type("Rappeler Verdier demain 9h" + ENTER)
    page.by_role("button", "Toutes").click()
    page.wait_for_role("checkbox", "Terminer « Rappeler Verdier »")
    suite.screenshot("tasks", page)
    dav_object_with(suite, TASK_LIST, re.compile(r"^SUMMARY:Rappeler Verdier\r?$", re.M))

    # A contact edited.
    go(page, "Contacts")
    page.wait_for_role("button", "~Claire Verdier").click()
    page.wait_for_role("button", "Modifier").click()
    page.wait_for_role("dialog", "Modifier le contact")
    page.by_label("Fonction").clear().type("Architecte associée")
    page.execute("""return [...document.querySelector('[role=dialog]').querySelectorAll('button')].find((b) => b.textContent.trim() === 'Enregistrer').click()""")
    page.wait_for_text("Contact enregistré")
    suite.screenshot("contacts", page)
    _, _, card = dav_object_with(suite, BOOK, "Claire")
    check("TITLE:Architecte associée" in card, "the new title is not on the server:\n" + card)

    # 30 MiB through the picker into the cloud, then shared by a link.
    go(page, "Cloud")
    page.wait_for_text("Chantier")
    page.wait_for_role("button", "Nouveau").click()
    before = windows(suite, page)
    page.wait_for_role("menuitem", "Déposer des fichiers").click()
    answer_dialog(suite, page, before, ["ctrl+l", "type:" + big, "Return"])
    wait_until(lambda: (suite.cloud("find", USER["id"], "maquette-verdier.bin") or {}).get("size") == BIG,
               "the 30 MiB file on the server", 180)
    page.wait_for_text("maquette-verdier.bin")
    wait_until(lambda: page.execute("""const row = [...document.querySelectorAll('tr')].find((r) => r.textContent.includes('maquette-verdier.bin'));
      if (row && row.getAttribute('aria-selected') !== 'true') row.click();
      return row && row.getAttribute('aria-selected') === 'true'"""), "the uploaded file selected")
    page.wait_for_role("button", "Partager").click()
    page.wait_for_role("dialog", "Partager « maquette-verdier.bin »")
    page.wait_for_role("button", "Créer le lien").click()
    wait_until(lambda: suite.cloud("shares", USER["id"]), "the share on the server")
    suite.screenshot("cloud-share", page)
    page.wait_for_role("button", "Fermer").click()
    suite.screenshot("cloud", page)

    # The palette finds Verdier in every domain.
    press(page, CONTROL, "k")
    page.wait_for_role("dialog", "Recherche et commandes")
    page.execute("return document.activeElement").type(TOKEN)
    for heading in ("Mails", "Fichiers", "Contacts", "Événements", "Tâches"):
        page.wait_for_role("group", heading)
    suite.screenshot("palette", page)
    press(page, ESCAPE)

    # The window left elsewhere, the program quit from the tray.
    main = sorted(windows(suite, page))[0]
    xvfb.xdotool(suite.env, "windowmove", "--sync", main, str(PLACE[0]), str(PLACE[1]))
    placed = xvfb.xdotool(suite.env, "getwindowgeometry", main).split("Position:")[1].split()[0]
    time.sleep(1.5)
    wait_until(lambda: host.watcher.items, "the program's tray item")
    pid = page.pid
    host.click("Quitter")
    wait_until(lambda: not alive(pid), "the program to quit from the tray")
    page.quit()

    # Started again: resumed, in the same place.
    page = suite.start_program()
    wait_until(lambda: in_application(page) or on_sign_in_screen(page), "the program again")
    check(in_application(page), "the program did not resume the remembered session")
    main = sorted(windows(suite, page))[0]
    again = xvfb.xdotool(suite.env, "getwindowgeometry", main).split("Position:")[1].split()[0]
    check(again == placed, "the window came back at %s, left at %s" % (again, placed))
    suite.screenshot("resumed", page)

    sign_out(page)
    check(suite.keyring() == {}, "the sign-out left %r in the keyring" % sorted(suite.keyring()))
    suite.screenshot("signed-out", page)


run_suite([the_day])
