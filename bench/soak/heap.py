#!/usr/bin/python3
"""The soak's loop again without WebDriver, the web process read after forced full collections:
what the program keeps, apart from the garbage that waits for the collector (whose amount depends
on how busy the driver is) and from the driver's own work in the page. WebKitWebDriver and the
HTTP inspector server do not run in one program, so the session is signed in through WebDriver
first, then the program is started again alone with the inspector server and driven by events
dispatched in its page: the same moves as the soak's loop, a message sent and a file uploaded
through the native picker every fourth loop. Every tenth loop, after a forced full collection:
the process's anonymous memory, the JS heap, the page's elements and its mounted React fibers,
with a heap snapshot's classes at the first sample and at the last; after every loop the
process's memory as the loop left it; then the page left alone on Home. Writes its samples as
JSON to --out; bench/soak/run reads them."""
import json
import os
import subprocess
import sys
import time
import types

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "tests", "e2e"))
from harness import USER, Suite, answer_dialog, check, go, signed_in, wait_until, windows  # noqa: E402
from session import free_port  # noqa: E402
import soak  # noqa: E402
from inspector import Inspector, listed  # noqa: E402

MODULE = """(() => { const nav = [...document.querySelectorAll('nav')].find((n) => n.getAttribute('aria-label') === 'Navigation principale');
  const button = nav && [...nav.querySelectorAll('button')].find((b) => (b.getAttribute('aria-label') || b.textContent || '').trim().startsWith(%s));
  if (!button) return false; button.click(); return true; })()"""
ROW = """(() => { const row = [...document.querySelectorAll('main ul button')].find((b) => b.textContent.includes(%s));
  if (!row) return false; row.scrollIntoView({ block: 'center' }); row.click(); return true; })()"""
READER = "[...document.querySelectorAll('main h2')].some((h) => h.textContent.trim() === %s)"
ENTRY = """[...document.querySelectorAll('tbody tr span, ul.grid > li > span')].find((el) =>
  el.getClientRects().length && el.children.length === 0 && el.textContent.trim() === %s)"""
OPEN_ENTRY = "(() => { const el = %s; if (!el) return false; el.dispatchEvent(new MouseEvent('dblclick', { bubbles: true, cancelable: true, detail: 2 })); return true; })()"
CRUMB = "[...document.querySelectorAll('nav[aria-label=\"Fil d’Ariane\"] button')].some((b) => b.textContent.trim() === %s)"
BUTTON = """(() => { const b = [...document.querySelectorAll('button, [role=radio]')].find((b) => (b.getAttribute('aria-label') || b.textContent || '').trim() === %s);
  if (!b) return false; b.click(); return true; })()"""
PALETTE = """(() => { window.dispatchEvent(new KeyboardEvent('keydown', { key: 'k', code: 'KeyK', ctrlKey: true, bubbles: true, cancelable: true }));
  return !!document.querySelector('[role=dialog] input'); })()"""
SEARCH = """(() => { const input = document.querySelector('[role=dialog] input'); if (!input) return false;
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, %s);
  input.dispatchEvent(new Event('input', { bubbles: true })); return true; })()"""
MAIL_RESULTS = "[...document.querySelectorAll('[role=group]')].some((g) => g.getAttribute('aria-label') === 'Mails')"
FIELD = """(() => { const field = document.querySelector('[role=dialog] [aria-label="' + %s + '"]'); if (!field) return false;
  const proto = field instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
  Object.getOwnPropertyDescriptor(proto, 'value').set.call(field, %s);
  field.dispatchEvent(new Event('input', { bubbles: true })); return true; })()"""
SENT = "document.body.textContent.includes('Message envoyé')"
MENU_ITEM = """(() => { const item = [...document.querySelectorAll('[role=menuitem]')].find((el) => el.textContent.trim() === %s);
  if (!item) return false; item.click(); return true; })()"""
# React's fibers: their constructor's name in this build (minified, so a snapshot's class of them
# reads as a short name), and how many the mounted tree holds, its current and alternate trees
# both. Fibers in a snapshot beyond these are kept by something else after their unmount.
FIBERS = """(() => { const root = document.getElementById('root');
  const key = root && Object.keys(root).find((k) => k.startsWith('__reactContainer$'));
  if (!key) return null;
  const seen = new Set(), stack = [root[key].stateNode.current];
  while (stack.length) { const f = stack.pop(); if (!f || seen.has(f)) continue; seen.add(f); stack.push(f.alternate, f.child, f.sibling); }
  return { name: root[key].constructor.name, mounted: seen.size }; })()"""
CLOSE = """(() => { const at = document.querySelector('[role=dialog] input') || document.body;
  at.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', code: 'Escape', bubbles: true, cancelable: true }));
  return !document.querySelector('[role=dialog]'); })()"""


def q(text):
    return json.dumps(text, ensure_ascii=False)


def upload(suite, inspector, program_pid, files, index):
    """A small file through the native picker, answered with xdotool as the soak does."""
    path = os.path.join(files, "petit-%d.txt" % index)
    with open(path, "w") as f:
        f.write("fichier de la boucle %d\n" % index)
    inspector.until(BUTTON % q("Nouveau"), "the Nouveau menu")
    owner = types.SimpleNamespace(pid=program_pid)
    before = windows(suite, owner)
    inspector.until(MENU_ITEM % q("Déposer des fichiers"), "the upload entry")
    answer_dialog(suite, owner, before, ["ctrl+l", "type:" + path, "Return"])
    wait_until(lambda: suite.cloud("find", USER["id"], "petit-%d.txt" % index), "the upload on the server", 120)


def loop(suite, inspector, program_pid, files, index):
    inspector.until(MODULE % q("Mail"), "Mail")
    for k in range(soak.OPENS_PER_LOOP):
        subject = soak.SUBJECTS[(index * soak.OPENS_PER_LOOP + k) % len(soak.SUBJECTS)]
        inspector.until(ROW % q(subject), "the row of %r" % subject)
        inspector.until(READER % q(subject), "the conversation %r open" % subject)
    if index % 4 == 3:
        inspector.until(BUTTON % q("Nouveau message"), "the composer")
        for label, value in (("Destinataire", "bob@example.test"), ("Objet", "Boucle %d" % index),
                             ("Corps du message", "Message de la boucle %d." % index)):
            inspector.until(FIELD % (q(label), q(value)), "the field %r" % label)
        inspector.until(BUTTON % q("Envoyer"), "the send button")
        inspector.until(SENT, "the message sent")
    inspector.until(MODULE % q("Cloud"), "Cloud")
    for folder in soak.FOLDERS:
        inspector.until(OPEN_ENTRY % (ENTRY % q(folder)), "the folder %r" % folder)
        inspector.until(CRUMB % q(folder), "the breadcrumb at %r" % folder)
        inspector.until(BUTTON % q("NorvelCloud"), "the drive's root")
        inspector.until("!!" + ENTRY % q(soak.FOLDERS[0]), "the root listed")
    if index % 4 == 3:
        upload(suite, inspector, program_pid, files, index)
    inspector.until(MODULE % q("Agenda"), "Agenda")
    inspector.until(BUTTON % q("Semaine"), "the week")
    inspector.until(BUTTON % q("Mois"), "the month")
    for module in ("Tâches", "Contacts", "Photos"):
        inspector.until(MODULE % q(module), module)
    inspector.until(PALETTE, "the palette")
    inspector.until(SEARCH % q("Soak"), "the search typed")
    inspector.until(MAIL_RESULTS, "the palette's mail results")
    inspector.until(CLOSE, "the palette closed")
    inspector.until(MODULE % q("Accueil"), "Accueil")


def collected(inspector, pid):
    """The web process after a forced full collection: its anonymous memory, the JS heap and the
    rest WebKit counts, in MB, the page's element count and the React fibers its mounted tree holds."""
    categories = inspector.memory()
    fibers = inspector.evaluate(FIBERS) or {}
    return {"mb": soak.web_process(pid)[1], "js": categories.get("javascript"), "other": categories.get("other"),
            "elements": inspector.evaluate("document.getElementsByTagName('*').length"),
            "fibers": fibers.get("mounted"), "fiber_class": fibers.get("name")}


def main():
    options = soak.parse_options(lambda parser: parser.add_argument("--every", type=int, default=10))
    # Two snapshots at least: the first after a loop's warming, the last at the end.
    options.every = max(1, min(options.every, options.loops // 2))
    samples, classes, rss, idle, failures, pids = [], {}, [], [], [], set()
    program = os.path.abspath(options.program)
    with Suite(program, options.artefacts) as suite:
        soak.seed(suite)
        files = suite.path("soak-files")
        os.makedirs(files, exist_ok=True)
        page = signed_in(suite, remember=True)
        go(page, "Mail")
        page.wait_until(lambda: page.execute(
            "return [...document.querySelectorAll('main ul button')].some((b) => b.textContent.includes(arguments[0]))",
            soak.SUBJECTS[0]), "the inbox listed")
        page.quit()
        port = free_port()
        with open(os.path.join(options.artefacts, "inspected.log"), "w") as log:
            process = subprocess.Popen([program, "--peers", suite.peers_file], stdout=log, stderr=subprocess.STDOUT,
                                       env=dict(suite.env, WEBKIT_INSPECTOR_HTTP_SERVER="127.0.0.1:%d" % port))
        try:
            wait_until(lambda: listed(port), "the inspector server listing the page", 120)
            inspector = Inspector(port)
            inspector.call("Heap.enable")
            inspector.call("Memory.enable")
            inspector.until(MODULE % q("Accueil"), "the frame")
            began = time.monotonic()
            for index in range(options.loops + 1):
                if index % options.every == 0:
                    samples.append(dict(collected(inspector, process.pid), loop=index, t=time.monotonic() - began))
                    print("loop %d: %s" % (index, json.dumps(samples[-1])), flush=True)
                    if index == options.every or index == options.loops:
                        classes[index] = inspector.heap_classes()
                if index == options.loops:
                    break
                try:
                    loop(suite, inspector, process.pid, files, index)
                except Exception as error:  # noqa: BLE001: a lost step is counted, the run goes on
                    failures.append("loop %d: %s" % (index, str(error).splitlines()[0] if str(error) else type(error).__name__))
                    try:
                        inspector.evaluate(CLOSE)
                        inspector.until(MODULE % q("Accueil"), "Accueil")
                    except Exception:  # noqa: BLE001
                        pass
                pid, mb = soak.web_process(process.pid)
                if pid:
                    pids.add(pid)
                # Without a forced collection: what the process holds as the loops leave it.
                rss.append({"loop": index, "t": time.monotonic() - began, "mb": mb})
            # The same page left alone on Home, for the growth that time alone brings.
            idle_began = time.monotonic()
            while True:
                idle.append(dict(collected(inspector, process.pid), t=time.monotonic() - idle_began))
                if time.monotonic() - idle_began >= options.idle:
                    break
                time.sleep(min(15, options.idle))
        finally:
            process.terminate()
            try:
                process.wait(30)
            except subprocess.TimeoutExpired:
                process.kill()
    check(len(classes) == 2, "no heap snapshot to compare")
    first, last = (classes[k] for k in sorted(classes))
    # The fibers' class by what it is, its minified name beside.
    fiber_class = next((s["fiber_class"] for s in samples if s.get("fiber_class")), None)
    if fiber_class:
        first, last = ({("React fiber (%s)" % name if name == fiber_class else name): value for name, value in c.items()}
                       for c in (first, last))
    grown = sorted(((size - first.get(name, (0, 0))[0], count - first.get(name, (0, 0))[1], name)
                    for name, (size, count) in last.items()), reverse=True)
    with open(options.out, "w") as f:
        json.dump({"samples": samples, "rss": rss, "idle": idle, "failures": failures, "web_processes": len(pids),
                   "snapshots": sorted(classes), "grown": grown[:8]}, f)


if __name__ == "__main__":
    main()
