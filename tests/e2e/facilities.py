#!/usr/bin/python3
"""The page-side facilities the screens call, inside the real window: the page's fetch through
the shell's HTTP facility (a GET whose answer streams in chunks, a PUT whose body is a stream)
against the cloud host's HTTPS, the shell's store read back after a restart of the program, the
save dialog answered with a typed path, and a notification seen on the suite's own session bus.

The modules are the page's own (tests/e2e/facilities_page.ts, bundled at the start), run in the
window's page, so every call goes through the real channel script and the real WebKit."""
import base64
import hashlib
import json
import os
import subprocess
import sys
import threading

from harness import (CLOUD_SERVER, HERE, ROOT, USER, answer_dialog, bytes_content, check, run_suite,
                     wait_until, windows, xvfb)

BUNDLE = [None]


def facilities(suite, page):
    """The page-side modules in the window's page, loaded once per start of the program."""
    if BUNDLE[0] is None:
        out = suite.path("facilities-page.js")
        subprocess.run(["node", os.path.join(HERE, "page_bundle.mjs"), os.path.join(HERE, "facilities_page.ts"), out],
                       check=True, cwd=ROOT, stdout=suite.log, stderr=suite.log)
        with open(out) as f:
            BUNDLE[0] = f.read()
    if not page.execute("return typeof globalThis.norvelFacilities === 'object'"):
        page.execute(BUNDLE[0] + "\nreturn true;")
    check(page.execute("return typeof globalThis.norvelFacilities === 'object'"), "the page's modules did not load")


def run(page, body, *args):
    """`body` (an async function's text, with `f` the facilities and `args`) run in the page."""
    answer = page.execute_async("""
      const done = arguments[arguments.length - 1];
      const args = Array.from(arguments).slice(0, -1);
      const f = globalThis.norvelFacilities;
      (async () => { %s })().then((value) => done({ value }), (error) => done({ error: String(error && (error.message || error)) }));
    """ % body, *args)
    check("error" not in answer, "the page's call failed: %s" % answer.get("error"))
    return answer.get("value")


def basic():
    return "Basic " + base64.b64encode(("%s:%s" % (USER["id"], USER["password"])).encode()).decode()


FILES = "/remote.php/dav/files/%s" % USER["id"]


def http_get_and_put_with_streamed_bodies(suite):
    # Bytes that no text decoding would keep: every value, in a pattern that is not periodic.
    data = hashlib.shake_256(b"norvel").digest(3 * 1024 * 1024 + 17)
    suite.cloud("seed", USER["id"], "flux/lecture.bin", {"content": bytes_content(data)})
    page = suite.start_program()
    facilities(suite, page)

    got = run(page, """
      const fetch = await f.resolveFetch();
      const response = await fetch(args[0], { headers: { Authorization: args[1] } });
      const reader = response.body.getReader();
      const parts = [];
      let size = 0;
      for (;;) {
        const { done, value } = await reader.read();
        if (done) break;
        parts.push(value);
        size += value.byteLength;
      }
      const whole = new Uint8Array(size);
      let at = 0;
      for (const p of parts) { whole.set(p, at); at += p.byteLength; }
      const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", whole));
      return { status: response.status, type: response.headers.get("content-type"), chunks: parts.length, size,
               sha: Array.from(digest, (b) => b.toString(16).padStart(2, "0")).join("") };
    """, CLOUD_SERVER + FILES + "/flux/lecture.bin", basic())
    check(got["status"] == 200 and got["size"] == len(data), "the GET answered %r" % (got,))
    check(got["sha"] == hashlib.sha256(data).hexdigest(), "the GET's bytes differ from the server's")
    check(got["chunks"] > 1, "the answer did not stream: %r" % (got,))

    missing = run(page, """
      const fetch = await f.resolveFetch();
      const response = await fetch(args[0], { headers: { Authorization: args[1] } });
      return { status: response.status, ok: response.ok, text: (await response.text()).length > 0 };
    """, CLOUD_SERVER + FILES + "/flux/absent.bin", basic())
    check(missing["status"] == 404 and not missing["ok"], "a missing file answered %r" % (missing,))

    # The PUT's body is a stream the page produces piece by piece, as a generated file would be.
    sent = run(page, """
      const fetch = await f.resolveFetch();
      const pieces = 40, piece = 65536;
      let n = 0;
      const body = new ReadableStream({
        pull(controller) {
          if (n === pieces) { controller.close(); return; }
          const bytes = new Uint8Array(piece);
          for (let i = 0; i < piece; i++) bytes[i] = (n * 7 + i * 13) & 255;
          n += 1;
          controller.enqueue(bytes);
        },
      });
      const response = await fetch(args[0], { method: "PUT", body, duplex: "half",
        headers: { Authorization: args[1], "Content-Type": "application/octet-stream" } });
      return { status: response.status, etag: response.headers.get("etag") };
    """, CLOUD_SERVER + FILES + "/flux/écrit par la page.bin", basic())
    check(sent["status"] in (201, 204) and sent["etag"], "the PUT answered %r" % (sent,))
    expected = bytes((n * 7 + i * 13) & 255 for n in range(40) for i in range(65536))
    node = suite.cloud("find", USER["id"], "flux/écrit par la page.bin")
    check(node and node["size"] == len(expected), "the server holds %r" % (node,))
    check(read_back(suite, "/flux/%C3%A9crit%20par%20la%20page.bin") == expected, "the server holds other bytes than the stream's")


def read_back(suite, path):
    """The file's bytes as another client reads them."""
    import http.client
    import ssl
    context = ssl.create_default_context(cafile=suite.ca_file)
    connection = http.client.HTTPSConnection("127.0.0.1", suite.cloud_port, context=context, timeout=30)
    try:
        connection.request("GET", FILES + path, headers={"Host": "cloud.norvelcloud.fr", "Authorization": basic()})
        answer = connection.getresponse()
        check(answer.status == 200, "GET %s answered %d" % (path, answer.status))
        return answer.read()
    finally:
        connection.close()


STORE = "reglages-essai.json"


def store_read_back_after_a_restart(suite):
    value = {"texte": "été à l’ombre", "nombres": [1, 2.5, -3], "vide": None, "oui": True}
    page = suite.start_program()
    facilities(suite, page)
    run(page, """
      const { Store } = await f.store();
      const store = await Store.load(args[0], { autoSave: false });
      await store.set("réglage", args[1]);
      await store.set("effacé", 1);
      await store.delete("effacé");
      await store.save();
    """, STORE, value)
    page.quit()
    # Written where another program can read it, as JSON.
    # In the store's own folder, apart from the program's files of the data folder.
    path = os.path.join(suite.env["XDG_DATA_HOME"], "fr.norvelsuite.desktop", "store", STORE)
    check(os.path.exists(path), "no store file at %s" % path)
    with open(path, encoding="utf-8") as f:
        on_disk = json.load(f)
    check(on_disk == {"réglage": value}, "the store file holds %r" % (on_disk,))

    page = suite.start_program()
    facilities(suite, page)
    again = run(page, """
      const { Store } = await f.store();
      const store = await Store.load(args[0], { autoSave: false });
      return { value: await store.get("réglage"), keys: await store.keys(), gone: await store.has("effacé") };
    """, STORE)
    check(again == {"value": value, "keys": ["réglage"], "gone": False}, "after the restart the store holds %r" % (again,))


def screen_mean(suite):
    """The screen's mean brightness (0 to 1)."""
    return float(subprocess.run(["/usr/bin/import", "-window", "root", "-format", "%[fx:mean]", "info:"], env=suite.env,
                                check=True, capture_output=True, text=True).stdout)


def save_dialog_answered_with_a_typed_path(suite):
    folder = suite.path("enregistrements", "été")
    os.makedirs(folder, exist_ok=True)
    target = os.path.join(folder, "compte rendu.txt")
    page = suite.start_program()
    facilities(suite, page)
    before = windows(suite, page)
    answer = {}

    def ask():
        answer.update(page.execute_async("""
          const done = arguments[arguments.length - 1];
          globalThis.norvelFacilities.dialogs.saveFile({ defaultName: "rapport.txt" })
            .then((value) => done({ value }), (error) => done({ error: String(error) }));
        """))
    shade = lambda: screen_mean(suite)  # noqa: E731
    bare = shade()
    caller = threading.Thread(target=ask)
    caller.start()
    wait_until(lambda: windows(suite, page) - before, "the save dialog", 60)
    # Mapped well before it is drawn on a loaded machine: the picture waits for its first paint.
    wait_until(lambda: abs(shade() - bare) > 0.01, "the save dialog to be drawn", 60, 0.5)
    suite.screenshot("save-dialog")
    # The name field holds the proposed name, selected: a whole path typed over it is taken.
    answer_dialog(suite, page, before, ["ctrl+a", "type:" + target, "Return"])
    caller.join(60)
    check(not caller.is_alive(), "the save dialog's answer never came")
    check(answer == {"value": target}, "the save dialog answered %r" % (answer,))
    check(not os.path.exists(target), "choosing a path wrote the file")

    # Cancelled, it answers nothing, and the page goes on.
    before = windows(suite, page)
    answer.clear()
    caller = threading.Thread(target=ask)
    caller.start()
    answer_dialog(suite, page, before, ["Escape"])
    caller.join(60)
    check(answer == {"value": None}, "the cancelled save dialog answered %r" % (answer,))


def notification_seen_on_the_session_bus(suite):
    log = suite.path("notifications.jsonl")
    service = suite.start(["/usr/bin/python3", os.path.join(ROOT, "native/tests/facilities/fake_notifications.py"), log],
                          stdout=suite.log, stderr=suite.log)
    try:
        wait_until(lambda: suite._bus_owner_pid("org.freedesktop.Notifications"), "the notification service", 20)
        page = suite.start_program()
        facilities(suite, page)
        run(page, """
          await f.notifications.notify({ title: "Nouveau message", body: "Alice Martin : « Réunion à 14 h »" });
          await f.notifications.notify({ title: "Rappel", body: "Sans bruit", silent: true });
        """)

        def sent():
            if not os.path.exists(log):
                return None
            with open(log, encoding="utf-8") as f:
                lines = [json.loads(line) for line in f if line.strip()]
            return lines if len(lines) >= 2 else None
        first, second = wait_until(sent, "the notifications on the bus", 30)[:2]
        check(first["app"] == "fr.norvelsuite.desktop" and first["summary"] == "Nouveau message"
              and first["body"] == "Alice Martin : « Réunion à 14 h »", "the notification read %r" % (first,))
        check(first["hints"].get("desktop-entry") == "fr.norvelsuite.desktop", "its hints were %r" % (first["hints"],))
        check(second["summary"] == "Rappel" and second["hints"].get("suppress-sound") is True,
              "the silent one read %r" % (second,))
    finally:
        suite.processes.remove(service)
        xvfb.stop(service)


if __name__ == "__main__":
    sys.exit(run_suite([http_get_and_put_with_streamed_bodies, store_read_back_after_a_restart,
                        save_dialog_answered_with_a_typed_path, notification_seen_on_the_session_bus]))
