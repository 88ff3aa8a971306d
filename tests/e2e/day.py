#!/usr/bin/python3
"""One user's day in the real program, against the private Dovecot, the SMTP relay, Radicale and
the test cloud server: a sign-in that stays, a message read and its attachment saved, a reply with a
file from the real picker, an event with an invitee and a task by quick entry, a contact edited, a
30 MiB file uploaded through the picker and shared by a link, a folder backed up after choosing it
in the real folder dialog, a search across every domain from the palette, a quit from the tray and a
start again that resumes in the same window place and size, a sign-out that leaves nothing in the
keyring, then the demonstration and a question to its assistant. Every module is photographed in
both themes. bench/day times the same day (NORVEL_E2E_TIMING names where its figures go)."""
import datetime
import json
import os
import re
import statistics
import time

from harness import (AGENDA, BOOK, CLOUD_HOST, ENTER, ESCAPE, TASK_LIST, USER, TrayHost, alive, answer_dialog,
                     aside, base64_lines, check, dav, dav_object_with, geometry, go, imap_append, imap_messages, in_application,
                     make_dav_collections, on_sign_in_screen, open_palette, press, run_suite, set_theme, set_value,
                     sign_in, sign_out, type_at_caret, wait_until, windows)
from cloud_steps import panel_button, select, server_names, within as cloud_within
import session as xvfb

TOKEN = "Verdier"
BOB = {"id": "bob@example.test", "password": "bob-pw"}
DEVIS = b"%PDF-1.4\n% devis Verdier\n" + bytes(range(256)) * 4
BIG = 30 * 1024 * 1024
PLACE = (137, 91)  # where the user leaves the window before quitting, and its size
SIZE = (1180, 760)
DEMO_BUTTON = "Continuer en mode démonstration"
DEMO_OWNER = "Julien Marchal"
# A benchmark's run (bench/day): no screenshot, and the timing written there.
BENCH = bool(os.environ.get("NORVEL_E2E_TIMING"))
# A benchmark's breakdown: (step, when it ended, the test's own time so far, the cloud host's busy ms so far).
STEPS = []


def step(suite, name):
    """Marks the end of a step of the day, for bench/day's breakdown."""
    if BENCH:
        with aside():
            STEPS.append((name, time.monotonic(), aside.seconds, suite.cloud("timing")["busyMs"]))

# Whether the element lies inside the card (the nearest section) that holds it.
CONTAINED = """
const [el] = arguments;
const box = el.getBoundingClientRect(), card = el.closest('section').getBoundingClientRect();
return box.left >= card.left - 0.5 && box.right <= card.right + 0.5;
"""

# Each module of the frame, with the heading or a text its screen draws for this account's day.
MODULES = [
    ("Accueil", "home", ("heading", "~Alice")),
    ("Mail", "mail", ("text", "Devis Verdier")),
    ("Cloud", "cloud", ("text", "maquette-verdier.bin")),
    ("Agenda", "calendar", ("button", "~Visite chantier Verdier")),
    ("Tâches", "tasks", ("text", "Mes tâches")),
    ("Contacts", "contacts", ("text", "Claire Verdier")),
    ("Photos", "photos", ("heading", "NorvelPhotos")),
    ("Docs", "docs", ("heading", "NorvelDocs")),
    ("Paramètres", "settings", ("heading", "Compte")),
    ("NorvelIA", "assistant", ("button", "Fermer NorvelIA")),  # a panel beside the module shown
]


def seed(suite):
    """What the day starts with: a message with an attachment, a card, a file, all naming Verdier."""
    imap_append(suite, USER, "INBOX", (
        "From: Bob Martin <bob@example.test>\nTo: alice@example.test\nSubject: Devis Verdier\n"
        "Date: Mon, 14 Dec 2026 09:00:00 +0100\nMessage-ID: <devis.verdier@example.test>\nMIME-Version: 1.0\n"
        "Content-Type: multipart/mixed; boundary=\"mix\"\n\n--mix\nContent-Type: text/plain; charset=utf-8\n\n"
        "Bonjour Alice,\nle devis Verdier est joint.\nBob\n--mix\nContent-Type: application/pdf; name=\"devis.pdf\"\n"
        "Content-Disposition: attachment; filename=\"devis.pdf\"\nContent-Transfer-Encoding: base64\n\n%s\n--mix--\n"
        % base64_lines(DEVIS)).encode())
    make_dav_collections(suite)
    card = "\r\n".join(["BEGIN:VCARD", "VERSION:3.0", "N:Verdier;Claire;;;", "FN:Claire Verdier", "ORG:Atelier Verdier;",
                        "TITLE:Architecte", "EMAIL;TYPE=INTERNET:claire@example.test", "UID:day-claire-verdier", "END:VCARD", ""])
    status, _, text = dav(suite, "PUT", BOOK + "claire-verdier.vcf", card,
                          {"Content-Type": "text/vcard; charset=utf-8", "If-None-Match": "*"})
    check(status == 201, "PUT of the card answered %d %s" % (status, text))
    suite.cloud("seed", USER["id"], "Chantier/Plan Verdier.txt", {"content": "Plan du chantier Verdier\n"})


def paste(page, element, text):
    """The text put in the field at once, as a user's paste leaves it (the fields' own typing is
    checked in their modules' suites)."""
    set_value(page, element, text)


def open_assistant(page):
    """The assistant's panel beside the module shown, from the title bar's button."""
    page.wait_for_role("button", "Ouvrir NorvelIA").click()


def shot(suite, name, page):
    """A screenshot for the artefacts; a benchmark's run takes none."""
    if not BENCH:
        suite.screenshot(name, page)


def within(page, container, role, name):
    """The shown button or field `name` inside `container` (a dialog), not another of that name."""
    return page.wait_until(lambda: cloud_within(page, container, role, name), "%s %r in the dialog" % (role, name))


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
    backed = suite.path("home", "Chantier Verdier")
    for name, text in (("compte-rendu.txt", "Réunion de chantier Verdier\n"), ("photos/facade.txt", "façade\n")):
        os.makedirs(os.path.dirname(os.path.join(backed, name)), exist_ok=True)
        with open(os.path.join(backed, name), "w") as f:
            f.write(text)

    host = TrayHost()
    suite.cloud("clearTiming")
    aside.seconds = 0.0
    began = time.monotonic()
    STEPS[:] = [("", began, 0.0, 0.0)]
    page = suite.start_program()
    page.wait_until(lambda: on_sign_in_screen(page), "the sign-in screen")
    shot(suite, "sign-in", page)
    sign_in(page, remember=True)
    with aside():
        check(USER["password"] in suite.keyring().values(), "a remembered sign-in left no password in the keyring")
    shot(suite, "home", page)

    step(suite, "start and sign-in")

    # Mail: the message read, its attachment saved through the real save dialog.
    go(page, "Mail")
    page.wait_for_role("navigation", "Dossiers")
    page.wait_for_role("button", "~Bob Martin").click()
    page.wait_for_role("heading", "Devis Verdier")
    save = page.wait_for_role("button", "~devis.pdf")
    shot(suite, "mail", page)
    target = suite.path("telechargements", "devis.pdf")
    os.makedirs(os.path.dirname(target), exist_ok=True)
    before = windows(suite, page)
    save.click()
    answer_dialog(suite, page, before, ["ctrl+a", "type:" + target, "Return"])
    wait_until(lambda: os.path.exists(target) and open(target, "rb").read() == DEVIS, "the attachment saved")

    step(suite, "message read, attachment saved")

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
    with aside():
        got = wait_until(lambda: [m for m, _ in imap_messages(suite, USER, "Sent", TOKEN) if m["Subject"] == "Re : Devis Verdier"],
                         "the answer in Sent")
        check([p.get_filename() for p in got[0].iter_attachments()] == ["reponse-verdier.txt"], "the answer's attachments")

    step(suite, "answer with a file sent")

    # An event with an invitee, a task by quick entry.
    go(page, "Agenda")
    page.wait_for_role("button", "Nouvel événement").click()
    dialog = page.wait_for_role("dialog", "Nouvel événement")
    paste(page, page.by_label("~Intitulé"), "Visite chantier Verdier")
    set_value(page, page.by_label("Date"), datetime.date.today().isoformat())
    set_value(page, page.by_label("Début"), "10:00")
    set_value(page, page.by_label("Fin"), "11:00")
    paste(page, page.by_label("Invités"), "bob@example.test")
    within(page, dialog, "button", "Ajouter").click()
    page.wait_for_text("Rendez-vous ajouté")
    page.wait_for_role("button", "~Visite chantier Verdier")
    shot(suite, "calendar", page)
    with aside():
        _, _, text = dav_object_with(suite, AGENDA, "SUMMARY:Visite chantier Verdier")
        check(re.search(r"ATTENDEE[^\r\n]*:mailto:bob@example\.test", text, re.I), "bob is not invited:\n" + text)

    step(suite, "event added")
    go(page, "Tâches")
    field = page.wait_for_role("textbox", "Ajouter une tâche")
    wait_until(lambda: field.enabled, "the add field")
    paste(page, field, "Rappeler Verdier demain 9h")
    field.type(ENTER)
    page.wait_for_role("button", "Toutes").click()
    page.wait_for_role("checkbox", "Terminer « Rappeler Verdier »")
    shot(suite, "tasks", page)
    with aside():
        dav_object_with(suite, TASK_LIST, re.compile(r"^SUMMARY:Rappeler Verdier\r?$", re.M))

    step(suite, "task by quick entry")

    # A contact edited.
    go(page, "Contacts")
    page.wait_for_role("button", "~Claire Verdier").click()
    page.wait_for_role("button", "Modifier").click()
    dialog = page.wait_for_role("dialog", "Modifier le contact")
    paste(page, page.by_label("Fonction"), "Architecte associée")
    within(page, dialog, "button", "Enregistrer").click()
    page.wait_for_text("Contact enregistré")
    shot(suite, "contacts", page)
    with aside():
        _, _, card = dav_object_with(suite, BOOK, "Claire")
        check("TITLE:Architecte associée" in card, "the new title is not on the server:\n" + card)

    step(suite, "contact edited")

    # 30 MiB through the picker into the cloud, then shared by a link.
    go(page, "Cloud")
    page.wait_for_text("Chantier")
    page.wait_for_role("button", "Nouveau").click()
    before = windows(suite, page)
    page.wait_for_role("menuitem", "Déposer des fichiers").click()
    answer_dialog(suite, page, before, ["ctrl+l", "type:" + big, "Return"])
    wait_until(lambda: (suite.cloud("find", USER["id"], "maquette-verdier.bin") or {}).get("size") == BIG,
               "the 30 MiB file on the server", 240)
    select(page, "maquette-verdier.bin")
    panel_button(page, "Partager").click()
    dialog = page.wait_for_role("dialog", "Partager « maquette-verdier.bin »")
    page.wait_for_text("Cet élément n’est partagé avec personne.")
    within(page, dialog, "button", "Créer le lien").click()
    shares = wait_until(lambda: suite.cloud("shares", USER["id"]), "the share on the server")
    check(len(shares) == 1 and shares[0].get("path", "/maquette-verdier.bin").endswith("maquette-verdier.bin"),
          "the shares: %r" % shares)
    check(not shares[0].get("expiration"), "a link made without a day expires on %r" % shares[0].get("expiration"))
    page.wait_until(lambda: cloud_within(page, dialog, "button", "Retirer ce partage"), "the share in the list")
    shot(suite, "cloud-share", page)
    within(page, dialog, "button", "Fermer").click()
    wait_until(lambda: page.by_role("dialog", "Partager « maquette-verdier.bin »") is None, "the share dialog to close")

    step(suite, "30 MiB uploaded and shared")

    # A folder backed up: chosen in the real folder dialog, kept up to date on the server.
    page.wait_for_role("button", "Synchroniser").click()
    dialog = page.wait_for_role("dialog", "Synchroniser mes dossiers")
    before = windows(suite, page)
    within(page, dialog, "button", "Ajouter un dossier").click()
    answer_dialog(suite, page, before, ["alt+Home", "ctrl+l", "type:" + backed, "Delete", "Return"])
    page.wait_for_text(backed)
    toggle = page.wait_until(lambda: page.by_label("~Garder ces dossiers à jour"), "the switch")
    wait_until(lambda: toggle.enabled, "the switch to be enabled")
    toggle.click()
    wait_until(lambda: server_names(suite, "NorvelSuite/Chantier Verdier") == ["compte-rendu.txt", "photos"],
               "the folder on the server", 180)
    wait_until(lambda: server_names(suite, "NorvelSuite/Chantier Verdier/photos") == ["facade.txt"], "its sub-folder")
    page.wait_for_text("~2 fichiers déposés sur NorvelCloud.")
    shot(suite, "backup", page)
    within(page, dialog, "button", "Fermer").click()
    wait_until(lambda: page.by_role("dialog", "Synchroniser mes dossiers") is None, "the dialog to close")
    shot(suite, "cloud", page)

    step(suite, "folder backed up")

    # The palette finds Verdier in every domain the server's search covers (tasks are searched in
    # the demonstration only).
    open_palette(page)
    for letter in TOKEN:  # to whatever holds the focus: the palette's field takes over from a stand-in
        press(page, letter)
    wanted = {"Mails": "Devis Verdier", "Fichiers": "maquette-verdier.bin", "Contacts": "Claire Verdier",
              "Événements": "Visite chantier Verdier"}

    def missing():
        return [h for h, text in wanted.items() if text not in ((page.by_role("group", h) or FakeElement()).text or "")]

    # A domain slower than the search's time limit is given up and named at the bottom; a loaded
    # machine gets there. As a user would once that line shows, the last letter is typed again: a
    # new search.
    def late():  # the search has answered, without some domain
        return page.by_role("status", "Recherche en cours") is None and page.by_text("~pas répondu à temps.")

    deadline = time.monotonic() + 180
    while missing():
        check(time.monotonic() < deadline, "the palette still lacks %r" % missing())
        try:
            wait_until(lambda: not missing() or late(), "every domain in the palette", 15)
        except AssertionError:
            pass
        if missing():
            press(page, "\ue003")  # Backspace
            press(page, TOKEN[-1])
    shot(suite, "palette", page)
    press(page, ESCAPE)
    wait_until(lambda: page.by_role("dialog", "Recherche et commandes") is None, "the palette to close")
    # The focus is back in the window, where the palette was opened from.
    check(page.execute("return document.activeElement !== null && document.activeElement !== document.body"),
          "the focus was lost when the palette closed")

    step(suite, "palette search")

    # The window left elsewhere and resized, the program quit from the tray.
    main, first, _ = geometry(suite, page)
    xvfb.xdotool(suite.env, "windowsize", main, str(SIZE[0]), str(SIZE[1]))
    wait_until(lambda: geometry(suite, page)[2] == SIZE, "the window at its new size")
    # Where the window lands is the X server's business (--sync would wait for the exact place).
    xvfb.xdotool(suite.env, "windowmove", main, str(PLACE[0]), str(PLACE[1]))
    wait_until(lambda: geometry(suite, page)[1] != first, "the window moved")
    _, placed, sized = geometry(suite, page)
    wait_until(lambda: host.watcher.items, "the program's tray item")
    pid = page.pid
    with aside():
        time.sleep(1.5)  # the moves reach the program as configure events
    host.click("Quitter")
    wait_until(lambda: not alive(pid), "the program to quit from the tray")
    page.quit()

    step(suite, "window moved, quit from the tray")

    # Started again: resumed without the sign-in screen, in the same place at the same size.
    page = suite.start_program()
    wait_until(lambda: in_application(page) or on_sign_in_screen(page), "the program again")
    check(in_application(page), "the program did not resume the remembered session")
    try:
        wait_until(lambda: geometry(suite, page)[1:] == (placed, sized), "the window in its place")
    except AssertionError:
        check(False, "the window came back at %r, left at %r (state %r)" % (geometry(suite, page)[1:], (placed, sized),
                                                                             window_state(suite)))
    page.wait_for_role("button", "~" + USER["displayName"])
    shot(suite, "resumed", page)

    # Every module in both themes.
    if not BENCH:
        for dark, theme in ((False, "light"), (True, "dark")):
            set_theme(page, dark, USER["displayName"])
            for module, slug, (role, name) in MODULES:
                if module == "NorvelIA":
                    open_assistant(page)
                else:
                    go(page, module)
                if role == "text":
                    page.wait_for_text(name)
                else:
                    page.wait_for_role(role, name)
                shot(suite, "%s-%s" % (slug, theme), page)
            # The assistant's panel narrows the settings beside it: their buttons stay in their card.
            check(page.execute(CONTAINED, page.by_role("button", "Gérer la double authentification")),
                  "a settings button runs out of its card beside the assistant's panel")
            page.by_role("button", "Fermer NorvelIA").click()
        set_theme(page, False, USER["displayName"])

    step(suite, "started again, resumed")
    sign_out(page)
    with aside():
        check(suite.keyring() == {}, "the sign-out left %r in the keyring" % sorted(suite.keyring()))
    shot(suite, "signed-out", page)

    step(suite, "signed out")

    # The demonstration, and a question to its assistant.
    page.wait_for_role("button", DEMO_BUTTON).click()
    wait_until(lambda: in_application(page), "the demonstration")
    page.wait_for_role("button", "~" + DEMO_OWNER)
    open_assistant(page)
    box = page.wait_for_role("textbox", "Votre question")
    paste(page, box, "Où en est le devis Verdier ?")
    box.type(ENTER)
    page.wait_for_text("~Voici ce que j’ai trouvé au sujet du devis Verdier", timeout=90)
    page.wait_for_text("~Devis_Verdier_2026-04.pdf")
    shot(suite, "assistant", page)
    step(suite, "demonstration and its assistant")
    go(page, "Accueil")
    # Beside the panel, the home screen puts its columns one under the other rather than squeeze them.
    today = page.wait_for_role("heading", "Aujourd’hui")
    wait_until(lambda: page.execute("return arguments[0].parentElement.getBoundingClientRect().width", today) >= 300,
               "the home's day column at a readable width beside the assistant")
    shot(suite, "assistant-home", page)
    sign_out(page, {"displayName": DEMO_OWNER})
    step(suite, "home beside the assistant, signed out")
    wall = time.monotonic() - began
    with aside():
        check(suite.keyring() == {}, "the demonstration left %r in the keyring" % sorted(suite.keyring()))
    page.quit()
    if BENCH:
        timing(suite, wall, big)


def window_state(suite):
    try:
        with open(os.path.join(suite.env["XDG_CONFIG_HOME"], "fr.norvelsuite.desktop", ".window-state.json")) as f:
            return json.load(f)
    except (OSError, ValueError):
        return {}


def mail_reference(suite):
    """What the day asks of the mail servers, done by Python's imaplib and smtplib, one
    connection per action as the program opens one per command: the mailbox listed, the message
    and its attachment read, the answer sent and filed, the search of the palette."""
    import email.message
    import imaplib
    import smtplib
    import ssl
    context = ssl.create_default_context(cafile=suite.mail["MAIL_TEST_CA"])
    host, imap_port = suite.mail["MAIL_TEST_HOST"], int(suite.mail["MAIL_TEST_IMAPS_PORT"])

    def imap_action(work):
        box = imaplib.IMAP4_SSL(host, imap_port, ssl_context=context)
        try:
            box.login(USER["id"], USER["password"])
            work(box)
        finally:
            box.logout()

    def listed(box):
        box.list()
        box.select("INBOX", readonly=True)
        box.uid("FETCH", "1:*", "(UID FLAGS INTERNALDATE RFC822.SIZE BODYSTRUCTURE BODY.PEEK[HEADER.FIELDS "
                "(FROM TO CC SUBJECT DATE MESSAGE-ID IN-REPLY-TO REFERENCES)])")

    def uid_of(box):
        box.select("INBOX", readonly=True)
        return box.uid("SEARCH", "SUBJECT", '"Devis Verdier"')[1][0].split()[0]

    answer = email.message.EmailMessage()
    answer["From"], answer["To"], answer["Subject"] = USER["id"], "bob@example.test", "Re : Devis Verdier (référence)"
    answer.set_content("Merci Bob, voici ma réponse.")
    answer.add_attachment(b"Devis sign\xc3\xa9.\n", maintype="text", subtype="plain", filename="reponse-verdier.txt")
    raw = answer.as_bytes()
    began = time.monotonic()
    imap_action(listed)
    imap_action(lambda box: box.uid("FETCH", uid_of(box), "(BODY.PEEK[])"))
    imap_action(lambda box: box.uid("FETCH", uid_of(box), "(BODY.PEEK[2])"))
    with smtplib.SMTP(host, int(suite.mail["MAIL_TEST_SUBMISSION_PORT"]), timeout=60) as smtp:
        smtp.starttls(context=context)
        smtp.login(USER["id"], USER["password"])
        smtp.sendmail(USER["id"], ["bob@example.test"], raw)
    imap_action(lambda box: box.append("Sent", "(\\Seen)", None, raw))
    imap_action(lambda box: (box.select("INBOX", readonly=True), box.uid("SEARCH", "CHARSET", "UTF-8", "TEXT", TOKEN)))
    return time.monotonic() - began


def upload_reference(suite, path):
    """The same 30 MiB sent by curl(1) to the same origin in one PUT: what the upload's chunks cost
    at the server when the sender keeps pace."""
    import subprocess
    url = "https://%s:%d/remote.php/dav/files/%s/reference-%d.bin" % (CLOUD_HOST, suite.cloud_port, USER["id"], os.getpid())
    began = time.monotonic()
    subprocess.run(["curl", "-sS", "-o", "/dev/null", "--fail", "--cacert", suite.ca_file, "--resolve",
                    "%s:%d:127.0.0.1" % (CLOUD_HOST, suite.cloud_port), "-u", "%s:%s" % (USER["id"], USER["password"]),
                    "-H", "X-Norvel-Test: 1", "-T", path, url], check=True)
    return time.monotonic() - began


def timing(suite, wall, big):
    """For bench/day: the day's wall time, less the test's own time, against its floor."""
    served = suite.cloud("timing")
    mail = statistics.median(mail_reference(suite) for _ in range(3))
    upload = statistics.median(upload_reference(suite, big) for _ in range(3))
    with open(os.environ["NORVEL_E2E_TIMING"], "w") as f:
        json.dump({"wall": wall, "aside": aside.seconds, "cloud": served, "mail": mail, "upload": upload,
                   "floor": served["busyMs"] / 1000 + upload + mail,
                   "steps": [{"step": name, "wall": t - t0, "aside": a - a0, "busy": (b - b0) / 1000}
                             for (_, t0, a0, b0), (name, t, a, b) in zip(STEPS, STEPS[1:])]}, f)


class FakeElement:
    text = ""


if __name__ == "__main__":
    run_suite([the_day])
