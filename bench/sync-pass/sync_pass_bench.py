#!/usr/bin/python3
"""A first pass over 1,000 new small files of a tracked folder, in the real program (its
engine, the native synchro_ commands, the channel, libcurl) to the test cloud server behind the
cloud host, against curl(1) uploading the same files to the same host over one connection.

Each run moves a new folder of 1,000 files into the tracked folder and presses "Synchroniser
maintenant"; the server's log then tells how many times that destination folder was listed in the
pass (printed after the ratio: about once is the goal, not once per batch of 30); ours ends when the server holds the 1,000th file (watched from the server's side,
so that the watching costs the program nothing). The reference's
destination folder is made before its clock starts (ours makes one folder inside its time).

usage: dbus-run-session -- sync_pass_bench.py PROGRAM ARTEFACTS
"""
import os
import shutil
import subprocess
import sys
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
from harness import CLOUD_HOST, USER, Suite, check, wait_until  # noqa: E402
from cloud_steps import cloud_drive, paired, pick_in_dialog, register, server_names, sync_dialog, within  # noqa: E402

FILES = int(os.environ.get("SYNC_PASS_FILES", "1000"))  # fewer while trying the benchmark out
SIZE = 1024
RUNS, WARMUPS = 5, 1


def make_files(folder, tag):
    os.makedirs(folder)
    for i in range(FILES):
        with open(os.path.join(folder, "%s-%04d.txt" % (tag, i)), "wb") as f:
            f.write((("%s %d " % (tag, i)) * SIZE).encode()[:SIZE])


def main():
    program, artefacts = sys.argv[1], sys.argv[2]
    with Suite(os.path.abspath(program), artefacts) as suite:
        tracked = suite.path("suivi")
        os.makedirs(tracked)
        page = cloud_drive(suite)
        dialog = sync_dialog(page)
        pick_in_dialog(suite, page, within(page, dialog, "button", "Ajouter un dossier").click, tracked, "the folder dialog")
        page.wait_for_text(tracked)
        toggle = wait_until(lambda: page.by_label("~Garder ces dossiers à jour"), "the switch")
        wait_until(lambda: toggle.enabled, "the switch to be enabled")
        toggle.click()
        now = wait_until(lambda: within(page, dialog, "button", "Synchroniser maintenant"), "the first, empty pass")
        check(now is not None, "no pass button")

        base = "https://%s/remote.php/dav/files/%s" % (CLOUD_HOST, urllib.parse.quote(USER["id"]))
        curl = ["curl", "-s", "--fail", "--cacert", suite.ca_file, "--connect-to",
                "%s:443:127.0.0.1:%d" % (CLOUD_HOST, suite.cloud_port), "-u", "%s:%s" % (USER["id"], USER["password"])]

        listings = []
        # Per measured run: its time, and the requests the cloud host got during it, by method.
        per_run = {"ours": [], "reference": []}

        def requests_by_method():
            counts = {}
            for r in suite.cloud("requests"):
                counts[r["method"]] = counts.get(r["method"], 0) + 1
            return counts

        def folder_listings(tag):
            folder = "/remote.php/dav/files/%s/NorvelSuite/suivi/%s" % (USER["id"], tag)
            return sum(1 for r in suite.cloud("requests")
                       if r["method"] == "PROPFIND" and r["headers"].get("depth") == "1"
                       and urllib.parse.unquote(r["path"]).rstrip("/") == folder)

        def ours(run):
            tag = "ours%d" % run
            staging = suite.path("prepare", tag)
            make_files(staging, tag)
            before = register(page)["total_envoyes"]
            button = wait_until(lambda: within(page, dialog, "button", "Synchroniser maintenant"), "the pass button")
            os.rename(staging, os.path.join(tracked, tag))
            start = time.monotonic()
            button.click()
            try:
                wait_until(lambda: len(server_names(suite, "NorvelSuite/suivi/" + tag)) >= FILES, "the pass of %s" % tag, 900, 0.05)
            except AssertionError:
                suite.screenshot("FAIL-" + tag, page)
                print("on the server: %d, register: %r" % (len(server_names(suite, "NorvelSuite/suivi/" + tag)),
                                                          register(page)), flush=True)
                raise
            elapsed = (time.monotonic() - start) * 1000
            wait_until(lambda: register(page)["total_envoyes"] >= before + FILES, "the register to record %s" % tag)
            listings.append(folder_listings(tag))
            if run >= WARMUPS:
                per_run["ours"].append((elapsed, requests_by_method()))
            suite.cloud("clearRequests")
            shutil.rmtree(os.path.join(tracked, tag))
            return elapsed

        def reference(run):
            tag = "ref%d" % run
            staging = suite.path("prepare", tag)
            make_files(staging, tag)
            subprocess.run(curl + ["-X", "MKCOL", "-o", "/dev/null", "%s/%s" % (base, tag)], check=True)
            config = suite.path("prepare", tag + ".curl")
            with open(config, "w") as f:
                for name in sorted(os.listdir(staging)):
                    f.write('upload-file = "%s"\nurl = "%s/%s/%s"\noutput = "/dev/null"\n'
                            % (os.path.join(staging, name), base, tag, name))
            suite.cloud("clearRequests")
            start = time.monotonic()
            subprocess.run(curl + ["-K", config], check=True)
            elapsed = (time.monotonic() - start) * 1000
            if run >= WARMUPS:
                per_run["reference"].append((elapsed, requests_by_method()))
            suite.cloud("clearRequests")
            check(len(server_names(suite, tag)) == FILES, "curl did not send every file")
            shutil.rmtree(staging)
            return elapsed

        paired("sync-pass", "<= 1.5", RUNS, WARMUPS, ours, reference)
        print("sync-pass: destination folder listed %s times in a pass of %d files (each run)"
              % ("/".join(str(n) for n in listings), FILES), flush=True)

        def per_file(side):
            runs = sorted(per_run[side], key=lambda r: r[0])
            elapsed, counts = runs[len(runs) // 2]
            methods = ", ".join("%s %.2f" % (m, n / FILES) for m, n in sorted(counts.items()))
            return "%.2f ms and %.2f requests (%s)" % (elapsed / FILES, sum(counts.values()) / FILES, methods)
        print("sync-pass: a file costs ours %s, the reference %s (median run)" % (per_file("ours"), per_file("reference")),
              flush=True)


if __name__ == "__main__":
    main()
