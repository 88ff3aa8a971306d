#!/usr/bin/python3
"""Long use of the real program: the same loop of a user's moves, hundreds of times, with the web
process's anonymous memory read after each loop (tests/e2e's harness and peers). Writes its
samples as JSON to the file named by --out; bench/soak/run turns them into the figure."""
import argparse
import json
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
from harness import (ESCAPE, USER, Suite, answer_dialog, check, go, imap_append, make_dav_collections,  # noqa: E402
                     open_palette, press, set_value, signed_in, wait_until, windows)
from cloud_steps import open_folder  # noqa: E402
from session import descendants  # noqa: E402

SUBJECTS = ["Soak sujet %02d" % i for i in range(12)]
FOLDERS = ["Dossier soak %d" % i for i in range(1, 4)]
# Conversations opened in turn each loop, among the 12 newest: the reading a day is made of.
OPENS_PER_LOOP = 5


# Half the conversations are HTML newsletters, as a real inbox is: their bodies go through the
# sanitiser at each open.
HTML_BODY = ("<html><head><style>td{padding:4px}</style></head><body><table width=\"100%%%%\">%s</table>"
             "<p>Bonjour Alice,</p><p>message %%d de la boucle, <a href=\"https://example.test/%%d\">le détail</a>.</p></body></html>"
             % "".join("<tr><td><b>Ligne %d</b></td><td>Chantier %d — livraison prévue</td></tr>" % (n, n) for n in range(40)))


def seed(suite):
    for i, subject in enumerate(SUBJECTS):
        if i % 2:
            kind, body = "text/html", HTML_BODY % (i, i)
        else:
            kind, body = "text/plain", "Bonjour Alice,\nmessage %d de la boucle.\nBob\n" % i
        imap_append(suite, USER, "INBOX", (
            "From: Bob Martin <bob@example.test>\nTo: alice@example.test\nSubject: %s\n"
            "Date: Mon, 14 Dec 2026 %02d:00:00 +0100\nMessage-ID: <soak.%d@example.test>\nMIME-Version: 1.0\n"
            "Content-Type: %s; charset=utf-8\n\n%s" % (subject, 8 + i % 10, i, kind, body)).encode())
    make_dav_collections(suite)
    for folder in FOLDERS:
        for n in range(8):
            suite.cloud("seed", USER["id"], "%s/note %d.txt" % (folder, n), {"content": "note %d\n" % n})


def web_process(program_pid):
    """The program's web process and its anonymous resident memory in MB."""
    for pid in descendants(program_pid):
        try:
            with open("/proc/%d/comm" % pid) as f:
                if not f.read().startswith("WebKitWebProces"):
                    continue
            with open("/proc/%d/status" % pid) as f:
                for line in f:
                    if line.startswith("RssAnon:"):
                        return pid, int(line.split()[1]) / 1024
        except OSError:
            pass
    return None, None


def click_text(page, text):
    page.wait_for_text("~" + text).click()


def open_conversation(page, subject):
    """A click on the conversation's row, brought to the middle of the list first (at an edge, the
    sticky day heading takes WebDriver's click), then its reader showing that subject: an open that
    did not happen would be a loop without its share of the memory."""
    row = page.wait_until(lambda: page.execute(
        "const [s] = arguments; const row = Array.from(document.querySelectorAll('main ul button')).find((b) =>"
        " b.textContent.includes(s)); if (row) row.scrollIntoView({ block: 'center' }); return row || null", subject),
        "the row of %r" % subject)
    row.click()
    page.wait_until(lambda: page.execute(
        "return Array.from(document.querySelectorAll('main h2')).some((h) => h.textContent.trim() === arguments[0])", subject),
        "the conversation %r open" % subject)


def loop(suite, page, index, files, opened):
    go(page, "Mail")
    for k in range(OPENS_PER_LOOP):
        open_conversation(page, SUBJECTS[(index * OPENS_PER_LOOP + k) % len(SUBJECTS)])
        opened[0] += 1
    if index % 4 == 3:
        page.wait_for_role("button", "Nouveau message").click()
        page.wait_for_role("dialog", "Nouveau message")
        set_value(page, page.by_label("Destinataire"), "bob@example.test")
        set_value(page, page.by_label("Objet"), "Boucle %d" % index)
        set_value(page, page.by_label("Corps du message"), "Message de la boucle %d." % index)
        page.by_role("button", "Envoyer").click()
        page.wait_for_text("Message envoyé")
    go(page, "Cloud")
    for folder in FOLDERS:
        open_folder(page, folder)
        page.wait_for_role("button", "NorvelCloud").click()
    if index % 4 == 3:
        path = os.path.join(files, "petit-%d.txt" % index)
        with open(path, "w") as f:
            f.write("fichier de la boucle %d\n" % index)
        page.wait_for_role("button", "Nouveau").click()
        before = windows(suite, page)
        page.wait_for_role("menuitem", "Déposer des fichiers").click()
        answer_dialog(suite, page, before, ["ctrl+l", "type:" + path, "Return"])
        wait_until(lambda: suite.cloud("find", USER["id"], "petit-%d.txt" % index), "the upload on the server", 120)
    go(page, "Agenda")
    page.wait_for_role("radio", "Semaine").click()
    page.wait_for_role("radio", "Mois").click()
    for module in ("Tâches", "Contacts", "Photos"):
        go(page, module)
    open_palette(page)
    for letter in "Soak":
        press(page, letter)
    page.wait_until(lambda: page.by_role("group", "Mails"), "the palette's mail results")
    press(page, ESCAPE)
    wait_until(lambda: page.by_role("dialog", "Recherche et commandes") is None, "the palette to close")
    go(page, "Accueil")


def parse_options(extra=None):
    """The options of a soak run (this one and bench/soak/heap.py); `extra` adds a run's own."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--artefacts", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--loops", type=int, default=300)
    parser.add_argument("--idle", type=float, default=120, help="seconds of the idle page measured after the loops")
    if extra:
        extra(parser)
    return parser.parse_args()


def main():
    options = parse_options()
    samples, idle, pids, failures = [], [], set(), []
    with Suite(os.path.abspath(options.program), options.artefacts) as suite:
        seed(suite)
        files = suite.path("soak-files")
        os.makedirs(files, exist_ok=True)
        page = signed_in(suite, remember=False)
        began = time.monotonic()
        opened = [0]
        for index in range(options.loops):
            try:
                loop(suite, page, index, files, opened)
            except Exception as error:  # noqa: BLE001: a lost step is counted, the soak goes on
                failures.append("loop %d: %s" % (index, str(error).splitlines()[0] if str(error) else type(error).__name__))
                press(page, ESCAPE)
                try:
                    go(page, "Accueil")
                except Exception:  # noqa: BLE001
                    pass
            pid, mb = web_process(page.pid)
            if pid:
                pids.add(pid)
            samples.append({"loop": index, "t": time.monotonic() - began, "mb": mb, "opened": opened[0]})
            print("loop %d: %.1f s, web process %s MB" % (index, samples[-1]["t"], "%.1f" % mb if mb else "?"), flush=True)
        # The same page left alone on Home, for the growth that time alone brings.
        go(page, "Accueil")
        idle_began = time.monotonic()
        while time.monotonic() - idle_began < options.idle:
            time.sleep(2)
            pid, mb = web_process(page.pid)
            if pid:
                pids.add(pid)
            idle.append({"t": time.monotonic() - idle_began, "mb": mb})
    with open(options.out, "w") as f:
        json.dump({"samples": samples, "idle": idle, "web_processes": len(pids), "failures": failures,
                   "opens_per_loop": OPENS_PER_LOOP}, f)
    check(samples, "no loop ran")


if __name__ == "__main__":
    main()
