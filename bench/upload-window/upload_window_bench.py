#!/usr/bin/python3
"""A 200 MiB file sent by the cloud drive of the real program (the picker, the upload queue, the
file read in 10 MiB chunks through the channel, each chunk sent through the HTTP facility's
libcurl) to the test cloud server behind the cloud host, against curl(1) sending the same bytes
in the same requests (MKCOL, one PUT per 10 MiB chunk, the assembling MOVE) to the same host over
one connection.

Ours runs from the picker's answer (the Return that closes the dialog) until the server holds the
whole file, watched from the server's side so that the watching costs the program nothing. The
reference's chunks are cut from the file before its clock starts. What a run sent is deleted for
good before the next: the server holds its files in memory.

usage: dbus-run-session -- upload_window_bench.py PROGRAM ARTEFACTS
"""
import os
import subprocess
import sys
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
from harness import CLOUD_HOST, USER, Suite, check, dav, wait_until, xvfb  # noqa: E402
from cloud_steps import cloud_drive, main_windows, paired, server_node  # noqa: E402

MIB = 1 << 20
SIZE = int(os.environ.get("UPLOAD_WINDOW_MIB", "200")) * MIB  # smaller while trying the benchmark out
CHUNK = 10 * MIB  # the cloud drive's chunk
RUNS, WARMUPS = 5, 1


def pick(suite, page, path):
    """Opens the drive's picker, types the path and answers the time of the Return that chose it."""
    before = main_windows(suite)
    page.by_role("button", "Nouveau").click()
    page.wait_for_role("menuitem", "~Déposer des fichiers").click()
    window = sorted(wait_until(lambda: main_windows(suite) - before, "the file dialog", 60))[0]
    chosen = None
    # A loaded machine maps the dialog before it takes keys and drops the early ones: while the
    # dialog stays up, the whole sequence goes again.
    for attempt in range(4):
        time.sleep(0.5 + 2 * attempt)
        if window not in main_windows(suite):
            break
        xvfb.xdotool(suite.env, "windowfocus", "--sync", window)
        for key in ["ctrl+l", "type:" + path, "Delete"]:
            if key.startswith("type:"):
                xvfb.xdotool(suite.env, "type", "--delay", "20", key[5:])
            else:
                xvfb.xdotool(suite.env, "key", key)
            time.sleep(0.3)
        chosen = time.monotonic()
        xvfb.xdotool(suite.env, "key", "Return")
        try:
            wait_until(lambda: window not in main_windows(suite), "the file dialog to close", 10, 0.02)
            break
        except AssertionError:
            continue
    check(window not in main_windows(suite), "the file dialog stayed open")
    return chosen


def main():
    program, artefacts = sys.argv[1], sys.argv[2]
    with Suite(os.path.abspath(program), artefacts) as suite:
        source = suite.path("a-envoyer", "source.bin")
        chunks = suite.path("a-envoyer", "morceaux")
        os.makedirs(chunks)
        subprocess.run(["sh", "-c", "head -c %d /dev/urandom > '%s'" % (SIZE, source)], check=True)
        subprocess.run(["split", "-b", str(CHUNK), "-d", "-a", "5", source, os.path.join(chunks, "c")], check=True)
        pieces = sorted(os.listdir(chunks))
        page = cloud_drive(suite)

        host = "https://%s" % CLOUD_HOST
        files = "/remote.php/dav/files/%s" % urllib.parse.quote(USER["id"])
        uploads = "/remote.php/dav/uploads/%s" % urllib.parse.quote(USER["id"])
        common = ["-s", "--fail", "-o", "/dev/null", "--cacert", suite.ca_file, "--connect-to",
                  "%s:443:127.0.0.1:%d" % (CLOUD_HOST, suite.cloud_port), "-u", "%s:%s" % (USER["id"], USER["password"])]

        def forget(name):
            status, _, _ = dav(suite, "DELETE", "%s/%s" % (files, urllib.parse.quote(name)))
            check(status in (204, 404), "DELETE %s answered %d" % (name, status))
            dav(suite, "DELETE", "/remote.php/dav/trashbin/%s/trash" % urllib.parse.quote(USER["id"]))
            suite.cloud("clearRequests")

        sent = [0]

        def ours(run):
            # Another name for the same bytes: each run is a new file for the drive.
            name = "ours-%d.bin" % run
            path = suite.path("a-envoyer", name)
            os.link(source, path)
            start = pick(suite, page, path)
            wait_until(lambda: (server_node(suite, name) or {}).get("size") == SIZE, "%s on the server" % name, 600, 0.02)
            elapsed = (time.monotonic() - start) * 1000
            # The drive looks the new file up once it is joined: it goes only after that.
            sent[0] += 1
            page.wait_for_text("1 fichier traité" if sent[0] == 1 else "%d fichiers traités" % sent[0])
            os.unlink(path)
            forget(name)
            return elapsed

        def reference(run):
            name = "curl-%d.bin" % run
            collection = "%s%s/curl-%d" % (host, uploads, run)
            destination = ["-H", "Destination: %s%s/%s" % (host, files, name)]
            args = ["curl", *common, *destination, "-X", "MKCOL", collection]
            for i, piece in enumerate(pieces):
                args += ["--next", *common, *destination, "-T", os.path.join(chunks, piece), "%s/%05d" % (collection, i + 1)]
            args += ["--next", *common, *destination, "-H", "OC-Total-Length: %d" % SIZE, "-H", "Overwrite: F",
                     "-X", "MOVE", collection + "/.file"]
            start = time.monotonic()
            subprocess.run(args, check=True)
            elapsed = (time.monotonic() - start) * 1000
            check((server_node(suite, name) or {}).get("size") == SIZE, "curl did not send the whole file")
            forget(name)
            return elapsed

        paired("upload-window", "<= 1.5", RUNS, WARMUPS, ours, reference)
        suite.screenshot("after-uploads", page)


if __name__ == "__main__":
    main()
