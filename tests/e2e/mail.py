#!/usr/bin/python3
"""The mail screen in the real program, against the private Dovecot and its SMTP relay: a mailbox
added through its dialog (its password in the keyring), a message with inline images and an
attachment read and the attachment saved through the real save dialog, a reply to all with a file
chosen in the real picker found in Sent and in the recipients' inboxes with its In-Reply-To and
References, star, archive and delete seen on the server, switching mailboxes, hostile HTML in
WebKitGTK (nothing runs, nothing remote loads before the user asks), the screen in a dark
desktop, attachments saved under the names the dialog proposes: one that a bidirectional override
would show as a PDF, one of 240 bytes; and where folders and links lead: a sub-folder under its
parent with its full name, each link that cannot be opened saying why (one with spaces around its
address opened in the desktop's browser), a conversation with a part in Sent found once by the
palette. The tests run in this order and build on each other through the keyring and the home."""
import os
import socket
import threading
import time

from harness import (CONTROL, ESCAPE, USER, answer_dialog, base64_lines, check, imap, imap_append as append, imap_messages as messages,
                     opened, press, recording_browser, run_suite, sign_in, signed_in, type_at_caret, wait_until)
import session as xvfb

LECTURE = {"id": "lecture@example.test", "password": "lecture-pw"}
BOB = {"id": "bob@example.test", "password": "bob-pw"}
TOKEN = "e2e%x" % int(time.time() * 1000)
DEVIS = b"%PDF-1.4\n% devis\n" + bytes(range(256)) * 8


def png(width, height):
    """A real picture (a gradient), so that the engine really draws the inline image."""
    import struct
    import zlib
    row = b"\x00" + b"".join(bytes((40 + x, 120, 190 - x)) for x in range(width))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(row * height)) + chunk(b"IEND", b""))


def photo_message():
    """As another mail program writes it: HTML with a cid: picture, and a PDF attached."""
    return ("From: Claire Verdier <claire@example.test>\nTo: lecture@example.test\nSubject: Photos du chantier %s\n"
            "Date: Mon, 31 Aug 2026 10:00:00 +0200\nMessage-ID: <photos.%s@example.test>\nMIME-Version: 1.0\n"
            "Content-Type: multipart/mixed; boundary=\"mix\"\n\n--mix\nContent-Type: multipart/related; boundary=\"rel\"\n\n"
            "--rel\nContent-Type: text/html; charset=utf-8\n\n<p>Voici le mur :</p><p><img alt=\"Le mur\" src=\"cid:mur@chantier\"></p>"
            "<p>Le devis est joint.</p>\n--rel\nContent-Type: image/png\nContent-ID: <mur@chantier>\nContent-Transfer-Encoding: base64\n\n"
            "%s\n--rel--\n--mix\nContent-Type: application/pdf; name=\"devis.pdf\"\nContent-Disposition: attachment; filename=\"devis.pdf\"\n"
            "Content-Transfer-Encoding: base64\n\n%s\n--mix--\n" % (TOKEN, TOKEN, base64_lines(png(120, 80)), base64_lines(DEVIS))).encode()

# --- the mail server, as another program sees it ---------------------------------------------------


def create_folder(suite, user, folder):
    box = imap(suite, user)
    try:
        box.create(folder)
    finally:
        box.logout()


# --- the screen --------------------------------------------------------------------------------

OPEN_MAIL = """
const nav = [...document.querySelectorAll('nav')].find((n) => n.getAttribute('aria-label') === 'Navigation principale');
const entry = nav && [...nav.querySelectorAll('button')].find((b) => (b.textContent || '').trim().startsWith('Mail'));
if (entry) entry.click();
return Boolean(entry);
"""


def open_mail(suite, page):
    wait_until(lambda: page.execute(OPEN_MAIL), "the sidebar's Mail entry")
    page.wait_for_role("navigation", "Dossiers")


def choose_mailbox(page, name):
    page.wait_for_role("button", name).click()
    wait_until(lambda: page.by_role("button", name).attribute("aria-current") == "true", "the mailbox %s selected" % name)


def open_conversation(page, text):
    page.wait_for_role("button", "~" + text).click()
    wait_until(lambda: page.css("article"), "the conversation")


def windows(suite, page):
    return xvfb.visible(suite.env, "--pid", str(page.pid), "")


def body_shows(page, text):
    """The open message's body (not the list's snippet) holds the text."""
    wait_until(lambda: page.execute("return [...document.querySelectorAll('article')].some((a) => a.textContent.includes(arguments[0]))", text),
               "the body with %r" % text)


def listed(page, text):
    """A row of the list of conversations holds the text."""
    return page.execute("return [...document.querySelectorAll('[data-ligne]')].some((r) => r.textContent.includes(arguments[0]))", text)


def enabled(page, name):
    return wait_until(lambda: (lambda b: b if b is not None and b.enabled else None)(page.by_role("button", name)), "%s enabled" % name)


def adds_a_mailbox_and_saves_an_attachment(suite):
    append(suite, LECTURE, "INBOX", photo_message())
    page = suite.start_program()
    sign_in(page, remember=True)
    open_mail(suite, page)
    page.wait_for_role("button", USER["id"])
    page.wait_for_role("button", "Ajouter une boîte").click()
    dialog = page.wait_for_role("dialog", "Ajouter une boîte de messagerie")
    check(page.by_text("~Il est rangé dans le trousseau de clés du système") is not None,
          "the dialog does not name the store the program uses")
    page.by_label("Adresse").type(LECTURE["id"])
    page.by_label("Mot de passe").type(LECTURE["password"] + "\ue007")  # Enter submits
    page.wait_for_text("Boîte ajoutée")
    check(dialog is not None and page.by_role("dialog", "Ajouter une boîte de messagerie") is None, "the dialog stays open")
    check(LECTURE["password"] in suite.keyring().values(), "the added mailbox's password is not in the keyring")
    wait_until(lambda: page.by_role("button", LECTURE["id"]).attribute("aria-current") == "true", "the added mailbox selected")

    open_conversation(page, "Claire Verdier")
    page.wait_for_role("heading", "Photos du chantier " + TOKEN)
    # The cid: picture comes inlined by the native side, drawn at once; it is no attachment button.
    picture = wait_until(lambda: page.execute("const i = document.querySelector('article img[alt=\"Le mur\"]');"
                                              "return i && i.complete && [i.src.slice(0, 22), i.naturalWidth];"), "the inline picture")
    check(picture == ["data:image/png;base64,", 120], "the inline picture: %r" % (picture,))
    save = page.wait_for_role("button", "~devis.pdf")
    check(save.attribute("title") == "Enregistrer devis.pdf", "the attachment's title is %r" % save.attribute("title"))
    buttons = page.execute("return [...document.querySelectorAll('article ul[aria-label=\"Pièces jointes\"] button')].map((b) => b.title)")
    check(buttons == ["Enregistrer devis.pdf"], "the attachment buttons: %r" % (buttons,))
    suite.screenshot("reader-light", page)

    target = suite.path("telechargements", "devis-enregistre.pdf")
    os.makedirs(os.path.dirname(target), exist_ok=True)
    before = windows(suite, page)
    save.click()
    answer_dialog(suite, page, before, ["ctrl+a", "type:" + target, "Return"])
    wait_until(lambda: page.execute("return Boolean(document.querySelector('button[title=\"Enregistrer devis.pdf\"] [data-icon=check]'))"),
               "the attachment marked saved")
    with open(target, "rb") as f:
        check(f.read() == DEVIS, "the saved file differs from the attachment")

    # A closed dialog is no failure: the button is ready again, without a message.
    before = windows(suite, page)
    save.click()
    answer_dialog(suite, page, before, ["Escape"])
    check(page.by_role("alert") is None, "closing the save dialog shows %r" % (page.by_role("alert") and page.by_role("alert").text))


def replies_to_all_with_a_file_from_the_picker(suite):
    subject = "Planning du chantier " + TOKEN
    append(suite, LECTURE, "INBOX", (
        "From: Bob Martin <bob@example.test>\nTo: lecture@example.test\nCc: Alice Martin <alice@example.test>\n"
        "Subject: %s\nDate: Tue, 01 Sep 2026 09:00:00 +0200\nMessage-ID: <planning.%s@example.test>\n"
        "References: <racine.%s@example.test>\nIn-Reply-To: <racine.%s@example.test>\nMIME-Version: 1.0\n"
        "Content-Type: text/plain; charset=utf-8\n\nBonjour,\nla pose est prévue jeudi.\nBob\n"
        % (subject, TOKEN, TOKEN, TOKEN)).encode())
    attached = suite.path("a-joindre", "devis-lecture.txt")
    os.makedirs(os.path.dirname(attached), exist_ok=True)
    with open(attached, "w") as f:
        f.write("Devis signé, ligne par ligne.\n")

    page = suite.start_program()
    open_mail(suite, page)
    choose_mailbox(page, LECTURE["id"])
    open_conversation(page, "Bob Martin")
    body_shows(page, "la pose est prévue jeudi.")
    # This mailbox has no archive folder: the button says why and does nothing.
    archive = page.by_role("button", "Archiver")
    check(archive.attribute("aria-disabled") == "true", "Archiver is offered without an archive folder")
    archive.click()
    check(page.by_role("heading", subject) is not None, "Archiver closed the conversation")

    enabled(page, "Répondre à tous").click()
    page.wait_for_role("dialog", "Nouveau message")
    check(page.by_label("Destinataire").dom_property("value") == "bob@example.test", "the reply's recipient")
    # Alice is the user's own address too: a reply to all never copies the user.
    check(page.by_label("Copie").dom_property("value") == "", "the reply's copy is %r" % page.by_label("Copie").dom_property("value"))
    body = page.by_label("Corps du message").dom_property("value")
    check("Bob Martin <bob@example.test> a écrit :\n> Bonjour,\n> la pose est prévue jeudi.\n> Bob" in body,
          "the reply does not quote the body: %r" % body)
    # The window opens with the caret above the quotation: typed there as a user types (keys to
    # the focused field; WebDriver's send-keys would move the caret to the end first).
    check(page.execute("const el = document.activeElement; return el.getAttribute('aria-label') === 'Corps du message' && "
                       "el.selectionStart === 0 && el.selectionEnd === 0"), "the caret is not above the quotation")
    keys = [a for ch in "C’est noté, merci." for a in ({"type": "keyDown", "value": ch}, {"type": "keyUp", "value": ch})]
    page.call("POST", "/actions", {"actions": [{"type": "key", "id": "clavier", "actions": keys}]})
    before = windows(suite, page)
    page.by_role("button", "Joindre un fichier").click()
    answer_dialog(suite, page, before, ["ctrl+l", "type:" + attached, "Return"])
    page.wait_for_role("button", "Retirer devis-lecture.txt")
    suite.screenshot("composer-light", page)
    page.by_role("button", "Envoyer").click()
    page.wait_for_text("Message envoyé")

    # What the recipient's program receives names the message answered.
    reply = "Re : " + subject
    got = wait_until(lambda: [m for m, _ in messages(suite, BOB, "INBOX", TOKEN) if m["Subject"] == reply], "the reply in Bob's inbox")
    for m in got[:1]:
        check(m["In-Reply-To"] == "<planning.%s@example.test>" % TOKEN, "In-Reply-To is %r" % m["In-Reply-To"])
        check(m["References"].split() == ["<racine.%s@example.test>" % TOKEN, "<planning.%s@example.test>" % TOKEN],
              "References is %r" % m["References"])
        names = [p.get_filename() for p in m.iter_attachments()]
        check(names == ["devis-lecture.txt"], "the reply's attachments are %r" % names)
        text = m.get_body(("plain",)).get_content().replace("\r\n", "\n")
        check(text.startswith("C’est noté, merci.\n\nLe "), "the reply's text is %r" % text[:200])
    sent = page.invoke("mail_list_messages", {"username": LECTURE["id"], "folder": "Sent", "limit": 20, "offset": 0, "search": TOKEN})
    check([h.get("inReplyTo") for h in sent.get("value", [])] == ["planning.%s@example.test" % TOKEN],
          "the Sent copy: %r" % (sent,))


def stars_archives_deletes_and_switches(suite):
    for n in (1, 2, 3):
        append(suite, USER, "INBOX", (
            "From: Claire Verdier <claire@example.test>\nTo: alice@example.test\nSubject: Lot %d %s\n"
            "Date: Wed, 02 Sep 2026 1%d:00:00 +0200\nMessage-ID: <lot%d.%s@example.test>\nMIME-Version: 1.0\n"
            "Content-Type: text/plain; charset=utf-8\n\nLot numéro %d.\n" % (n, TOKEN, n, n, TOKEN, n)).encode())
    create_folder(suite, USER, "Archives")

    page = suite.start_program()
    open_mail(suite, page)
    wait_until(lambda: page.by_role("button", USER["id"]).attribute("aria-current") == "true", "the primary mailbox at start")
    page.wait_for_text("Lot 1 " + TOKEN)

    def flags(n):
        found = messages(suite, USER, "INBOX", "Lot %d %s" % (n, TOKEN))
        return found[0][1] if found else ""

    star = page.execute("""
const row = [...document.querySelectorAll('li')].find((li) => (li.textContent || '').includes(arguments[0]));
return row ? row.querySelector('button[aria-label="Ajouter aux favoris"]') : null;""", "Lot 1 " + TOKEN)
    star.click()
    wait_until(lambda: "\\Flagged" in flags(1), "Lot 1 flagged on the server")

    open_conversation(page, "Lot 1 " + TOKEN)
    body_shows(page, "Lot numéro 1.")
    wait_until(lambda: "\\Seen" in flags(1), "Lot 1 seen once opened")
    page.by_role("button", "Archiver").click()
    page.wait_for_text("Sélectionnez une conversation.")
    page.wait_for_text("Conversation archivée")
    wait_until(lambda: messages(suite, USER, "Archives", "Lot 1 " + TOKEN) and not messages(suite, USER, "INBOX", "Lot 1 " + TOKEN),
               "Lot 1 moved to Archives")

    open_conversation(page, "Lot 2 " + TOKEN)
    page.by_role("button", "Supprimer").click()
    page.wait_for_text("Sélectionnez une conversation.")
    page.wait_for_text("Conversation supprimée")
    wait_until(lambda: messages(suite, USER, "Trash", "Lot 2 " + TOKEN) and not messages(suite, USER, "INBOX", "Lot 2 " + TOKEN),
               "Lot 2 moved to the trash")

    # Another mailbox, then back: each lists its own mail (the notices of what was done stay a
    # while, the subject of the conversation named in them).
    choose_mailbox(page, LECTURE["id"])
    page.wait_for_text("Pieces jointes et images")
    check(not listed(page, "Lot 1 " + TOKEN) and not listed(page, "Lot 3 " + TOKEN), "the other mailbox lists Alice's mail")
    choose_mailbox(page, USER["id"])
    page.wait_for_text("Lot 3 " + TOKEN)
    check(not listed(page, "Pieces jointes et images"), "Alice's mailbox lists the other one's mail")


class Listener:
    """Counts the connections made to a loopback port: any of them is a remote load."""

    def __init__(self):
        self.socket = socket.socket()
        self.socket.bind(("127.0.0.1", 0))
        self.socket.listen(16)
        self.port = self.socket.getsockname()[1]
        self.connections = 0
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                conn, _ = self.socket.accept()
            except OSError:
                return
            self.connections += 1
            conn.close()


def hostile_html_neither_runs_nor_loads_in_webkitgtk(suite):
    https, http = Listener(), Listener()
    remote = "https://localhost:%d" % https.port
    clear = "http://127.0.0.1:%d" % http.port
    pieces = [
        "<p>Corps hostile</p><script>__pwned('script')</script>",
        "<img src=x onerror=\"__pwned('onerror')\"><p onmouseover=\"__pwned('over')\">survol</p>",
        "<a href=\"javascript:__pwned('js')\">js</a><a href=\"data:text/html,<script>__pwned('data')</script>\">data</a>",
        "<form action=\"%s/form\"><input name=q><button>Envoyer</button></form>" % clear,
        "<base href=\"%s/\"><a href=\"relatif\">relatif</a>" % clear,
        "<meta http-equiv=\"refresh\" content=\"0;url=%s/refresh\">" % clear,
        "<style>@import url(%s/import.css); body { background: url(%s/fond.gif) }</style>" % (clear, remote),
        "<div style=\"background:url(%s/style.gif); width: expression(__pwned('expr'))\">style</div>" % remote,
        "<svg onload=\"__pwned('svg')\"><script>__pwned('svgscript')</script><image href=\"%s/svg.png\"/></svg>" % remote,
        "<iframe src=\"%s/frame\"></iframe><object data=\"%s/o\"></object><embed src=\"%s/e\">" % (clear, clear, clear),
        "<img alt=\"pixel\" src=\"%s/pixel.gif\" width=1 height=1><img alt=\"clair\" src=\"%s/clair.gif\">" % (remote, clear),
    ]
    append(suite, LECTURE, "INBOX", (
        "From: Piege <piege@example.test>\nTo: lecture@example.test\nSubject: Piege %s\n"
        "Date: Thu, 03 Sep 2026 09:00:00 +0200\nMIME-Version: 1.0\nContent-Type: text/html; charset=utf-8\n\n"
        "<html><body>%s</body></html>\n" % (TOKEN, "".join(pieces))).encode())

    # Markup that rewrites itself when parsed again comes as plain text: alone, so that the
    # message above keeps its images to ask for.
    append(suite, LECTURE, "INBOX", (
        "From: Piege <piege@example.test>\nTo: lecture@example.test\nSubject: Mutation %s\n"
        "Date: Thu, 03 Sep 2026 08:00:00 +0200\nMIME-Version: 1.0\nContent-Type: text/html; charset=utf-8\n\n"
        "<html><body><p>Mutation</p><math><mtext><table><mglyph><style><img src=x onerror=\"__pwned('mxss')\">"
        "<a href=\"https://a.test/\"><table><a href=\"%s/m.gif\">lien</a></table></a></body></html>\n" % (TOKEN, remote)).encode())

    page = suite.start_program()
    page.execute("window.__pwned = (n) => { (window.__hits = window.__hits || []).push(String(n)); };")
    open_mail(suite, page)
    choose_mailbox(page, LECTURE["id"])
    address = page.url
    open_conversation(page, "Piege " + TOKEN)
    body_shows(page, "Corps hostile")
    page.execute("""for (const el of document.querySelectorAll('article *'))
      for (const t of ['mouseover', 'load', 'error', 'focus']) el.dispatchEvent(new Event(t, { bubbles: true }));""")
    time.sleep(2)
    check(page.execute("return window.__hits || []") == [], "a hostile body ran: %r" % page.execute("return window.__hits"))
    check(page.url == address, "the page was taken to %r" % page.url)
    check(https.connections == 0 and http.connections == 0,
          "remote loads before the request: https %d, http %d" % (https.connections, http.connections))
    suite.screenshot("hostile-before", page)

    page.by_role("button", "Afficher les images").click()
    wait_until(lambda: https.connections > 0, "the https image to be fetched once asked")
    time.sleep(2)
    check(http.connections == 0, "an http image was fetched: %d" % http.connections)
    check(page.execute("return window.__hits || []") == [], "a hostile body ran after the request")

    seen = https.connections
    open_conversation(page, "Mutation " + TOKEN)
    body_shows(page, "Mutation")
    time.sleep(2)
    check(page.execute("return window.__hits || []") == [], "the mutation ran: %r" % page.execute("return window.__hits"))
    # Chromium's parser makes this markup rewrite itself (shown as text then); WebKit's keeps it
    # stable: either way, nothing of the trap is left in the body.
    left = page.execute("""return [...document.querySelectorAll('article *')].filter((el) =>
      ['IMG', 'STYLE', 'MATH', 'MGLYPH'].includes(el.tagName.toUpperCase()) ||
      [...el.attributes].some((a) => a.name.toLowerCase().startsWith('on'))).map((el) => el.outerHTML)""")
    check(left == [], "the mutation left %r" % left)
    check(https.connections == seen and http.connections == 0, "the mutation loaded something")


def looks_right_on_a_dark_desktop(suite):
    page = suite.start_program(env={"GTK_THEME": "Adwaita:dark"})
    wait_until(lambda: page.execute("return document.documentElement.classList.contains('dark')"), "the dark theme")
    open_mail(suite, page)
    choose_mailbox(page, LECTURE["id"])
    open_conversation(page, "Claire Verdier")
    page.wait_for_role("button", "~devis.pdf")
    suite.screenshot("reader-dark", page)
    enabled(page, "Répondre").click()
    page.wait_for_role("dialog", "Nouveau message")
    suite.screenshot("composer-dark", page)


# An executable named to pass for a PDF once shown (U+202E turns the rest of the name around), and
# a name of 240 bytes, as long as a name may be with room to spare on most file systems.
DISGUISED = "facture\u202efdp.exe"
LONGEST = "Relevé annuel des opérations " + "é" * 100 + "x" * (240 - 4 - len(("Relevé annuel des opérations " + "é" * 100).encode())) + ".pdf"


def named_attachments_message():
    """As Python's mail package writes it: the names in RFC 2231 form, the long one folded."""
    from email.message import EmailMessage
    import email.policy
    m = EmailMessage(policy=email.policy.default)
    m["From"] = "Comptabilité Vidal <compta@example.test>"
    m["To"] = "lecture@example.test"
    m["Subject"] = "Vos pièces %s" % TOKEN
    m["Date"] = "Wed, 02 Sep 2026 08:00:00 +0200"
    m["Message-ID"] = "<pieces.%s@example.test>" % TOKEN
    m.set_content("Veuillez trouver les pièces ci-jointes.\n")
    m.add_attachment(b"MZ\x90\x00 pas un PDF", maintype="application", subtype="octet-stream", filename=DISGUISED)
    m.add_attachment(DEVIS, maintype="application", subtype="pdf", filename=LONGEST)
    return m.as_bytes()


def saves_attachments_under_names_that_hold_and_tell_the_truth(suite):
    assert len(LONGEST.encode()) == 240
    append(suite, LECTURE, "INBOX", named_attachments_message())
    page = suite.start_program()
    open_mail(suite, page)
    choose_mailbox(page, LECTURE["id"])
    open_conversation(page, "Comptabilité Vidal")
    shown = page.wait_for_role("button", "~facturefdp.exe")
    check(shown.attribute("title") == "Enregistrer facturefdp.exe", "the disguised name shown as %r" % shown.attribute("title"))
    folder = suite.path("telechargements", "noms")
    os.makedirs(folder, exist_ok=True)
    # The proposed name is kept: the folder typed before it, at the start of the name field.
    for button, name in ((shown, "facturefdp.exe"), (page.wait_for_role("button", "~Relevé annuel"), LONGEST)):
        before = windows(suite, page)
        button.click()
        answer_dialog(suite, page, before, ["Home", "type:" + folder + "/", "Return"])
        wait_until(lambda: name in os.listdir(folder), "%r saved under its proposed name (the folder holds %r)" % (name, os.listdir(folder)))
        check(page.by_role("alert") is None, "saving %r shows %r" % (name, page.by_role("alert") and page.by_role("alert").text))
    check(sorted(os.listdir(folder)) == sorted(["facturefdp.exe", LONGEST]), "the folder holds %r" % os.listdir(folder))
    with open(os.path.join(folder, LONGEST), "rb") as f:
        check(f.read() == DEVIS, "the file saved under the long name differs from the attachment")


# Links of a message that cannot be opened, and the reason each one says.
REFUSED_LINKS = [
    ("Relevé coupé", "https://banque.example.test/re\nleve", "Son adresse est coupée par un retour à la ligne"),
    ("Banque imitée", "https://b\u0430nque.example.test/", "Le nom du site, « b\u0430nque.example.test » (xn--bnque-4ve.example.test), contient des lettres non latines"),
    ("Nulle part", "https://", "Son adresse ne nomme aucun site."),
    ("Transfert", "ftp://fichiers.example.test/devis", "NorvelSuite n’ouvre que les liens web, de messagerie et de téléphone."),
    ("Script", "javascript:alert(1)", "NorvelSuite n’ouvre que les liens web, de messagerie et de téléphone."),
]
SPACED = ("Relevé", "   https://banque.example.test/releve  ", "https://banque.example.test/releve")

FOLDERS = """
return [...document.querySelectorAll('nav[aria-label="Dossiers"] button')].map((b) =>
  [b.querySelector('span.truncate').textContent.trim(), b.title, parseFloat(getComputedStyle(b).paddingLeft)]);
"""
LINK = """
const link = [...document.querySelectorAll('article a')].find((a) => a.textContent.trim() === arguments[0]);
if (link) link.click();
return Boolean(link);
"""
MAIL_RESULTS = """
const group = document.querySelector('#palette-results [role=group][aria-label="Mails"]');
return group ? [...group.querySelectorAll('[role=option]')].map((o) => o.textContent.trim()) : [];
"""


def choose_folder(page, name):
    """A folder of the pane by its name (its button also holds its count of unread messages)."""
    button = lambda: page.execute(  # noqa: E731
        "return [...document.querySelectorAll('nav[aria-label=\"Dossiers\"] button')].find((b) =>"
        " b.querySelector('span.truncate')?.textContent.trim() === arguments[0]) || null", name)
    wait_until(button, "the folder %s" % name).click()
    wait_until(lambda: button().attribute("aria-current") == "page", "the folder %s selected" % name)


def folders_links_and_the_palette_say_where_they_lead(suite):
    create_folder(suite, USER, "Clients")
    create_folder(suite, USER, "Clients/Dubois")
    append(suite, USER, "Clients/Dubois", (
        "From: Jeanne Dubois <jeanne@dubois.test>\nTo: alice@example.test\nSubject: Dossier Dubois %s\n"
        "Date: Thu, 03 Sep 2026 10:00:00 +0200\nMIME-Version: 1.0\nContent-Type: text/plain; charset=utf-8\n\n"
        "Le dossier Dubois.\n" % TOKEN).encode())
    links = "".join('<p><a href="%s">%s</a></p>' % (href, text) for text, href, _ in REFUSED_LINKS + [SPACED])
    append(suite, USER, "INBOX", (
        "From: Banque <banque@example.test>\nTo: alice@example.test\nSubject: Liens %s\n"
        "Date: Thu, 03 Sep 2026 11:00:00 +0200\nMIME-Version: 1.0\nContent-Type: text/html; charset=utf-8\n\n"
        "<html><body><p>Vos liens</p>%s</body></html>\n" % (TOKEN, links)).encode())
    # One conversation, a part in the inbox and one in Sent.
    append(suite, USER, "INBOX", (
        "From: Bob Martin <bob@example.test>\nTo: alice@example.test\nSubject: Chantier Lemoine %s\n"
        "Date: Thu, 03 Sep 2026 12:00:00 +0200\nMessage-ID: <lemoine.%s@example.test>\nMIME-Version: 1.0\n"
        "Content-Type: text/plain; charset=utf-8\n\nLe chantier Lemoine commence lundi.\n" % (TOKEN, TOKEN)).encode())
    append(suite, USER, "Sent", (
        "From: Alice Martin <alice@example.test>\nTo: bob@example.test\nSubject: Re: Chantier Lemoine %s\n"
        "Date: Thu, 03 Sep 2026 13:00:00 +0200\nMessage-ID: <lemoine.re.%s@example.test>\nIn-Reply-To: <lemoine.%s@example.test>\n"
        "References: <lemoine.%s@example.test>\nMIME-Version: 1.0\nContent-Type: text/plain; charset=utf-8\n\n"
        "Très bien, à lundi.\n" % (TOKEN, TOKEN, TOKEN, TOKEN)).encode())
    record = recording_browser(suite)

    page = signed_in(suite)
    open_mail(suite, page)
    wait_until(lambda: page.by_role("button", USER["id"]).attribute("aria-current") == "true", "the primary mailbox")

    # The sub-folder right under its parent, further in, its full name on hover as every folder's.
    listed = wait_until(lambda: (lambda f: f if any(n == "Dubois" for n, _, _ in f) else None)(page.execute(FOLDERS)), "the sub-folder")
    names = [n for n, _, _ in listed]
    parent, child = names.index("Clients"), names.index("Dubois")
    check(child == parent + 1, "Dubois is not right under Clients: %r" % names)
    check(listed[child][1] == "Clients/Dubois" and listed[parent][1] == "Clients", "the full names on hover: %r" % listed)
    check(listed[child][2] > listed[parent][2] + 8, "Dubois is not set further in than Clients: %r" % listed)
    check(all(title for _, title, _ in listed), "a folder without its full name on hover: %r" % listed)
    suite.screenshot("folders-sub-folder", page)
    choose_folder(page, "Dubois")
    page.wait_for_text("Dossier Dubois " + TOKEN)

    # Each link that cannot be opened says why; none reaches the browser. Spaces around an
    # address are dropped, as a browser does, and the link opens.
    choose_folder(page, "Boîte de réception")
    open_conversation(page, "Liens " + TOKEN)
    body_shows(page, "Vos liens")
    for text, _, reason in REFUSED_LINKS:
        check(page.execute(LINK, text), "no link %r in the body" % text)
        page.wait_for_text("~" + reason)
    suite.screenshot("links-refused", page)
    time.sleep(1)
    check(opened(record) == [], "a refused link reached the browser: %r" % opened(record))
    check(page.execute(LINK, SPACED[0]), "no link %r in the body" % SPACED[0])
    wait_until(lambda: opened(record), "the link with spaces around its address opened")
    check(opened(record) == [SPACED[2]], "the browser was handed %r" % opened(record))

    # The palette: the conversation once, though it has a part in the inbox and one in Sent.
    press(page, CONTROL, "k")
    page.wait_for_role("dialog", "Recherche et commandes")
    type_at_caret(page, "Lemoine")
    found = wait_until(lambda: page.execute(MAIL_RESULTS), "the palette's mail results")
    time.sleep(2)
    found = page.execute(MAIL_RESULTS)
    # Its participants are those of both parts: the one in Sent was found.
    check(len(found) == 1 and "Chantier Lemoine" in found[0] and "Alice Martin" in found[0] and "bob@example.test" in found[0],
          "the conversation listed %d times: %r" % (len(found), found))
    suite.screenshot("palette-one-conversation", page)
    press(page, ESCAPE)


run_suite([adds_a_mailbox_and_saves_an_attachment, replies_to_all_with_a_file_from_the_picker,
           stars_archives_deletes_and_switches, hostile_html_neither_runs_nor_loads_in_webkitgtk,
           looks_right_on_a_dark_desktop, saves_attachments_under_names_that_hold_and_tell_the_truth,
           folders_links_and_the_palette_say_where_they_lead])
