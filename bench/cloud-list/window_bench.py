#!/usr/bin/python3
"""The 5,000-entry folder opened in the cloud drive of the real program (the channel, libcurl, the
web view's own XML reader, the French sort, the rows drawn), against curl(1) fetching the same
PROPFIND answer from the same cloud host.

Ours runs from the double click on the folder to its first rows in the table, timed in the page;
before each run the page is loaded again, so that no listing is cached and the id table is empty,
as after a sign-in.

usage: dbus-run-session -- window_bench.py PROGRAM ARTEFACTS BODY_FILE
"""
import os
import subprocess
import sys
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
from harness import CLOUD_HOST, USER, Suite, check, go, in_application, signed_in, wait_until  # noqa: E402
from cloud_steps import entry, paired, wait_listed  # noqa: E402

ENTRIES = 5000
FOLDER = "Grand"
RUNS, WARMUPS = 7, 2

OPEN_AND_TIME = """
const [row, done] = [arguments[0], arguments[arguments.length - 1]];
const opened = () => Array.from(document.querySelectorAll('nav[aria-label="Fil d’Ariane"] button'))
  .some((b) => b.textContent.trim() === arguments[1]) && document.querySelectorAll('tbody tr').length >= 200;
const start = performance.now();
const watch = new MutationObserver(() => {
  if (!opened()) return;
  watch.disconnect();
  done(performance.now() - start);
});
watch.observe(document.body, { childList: true, subtree: true });
row.dispatchEvent(new MouseEvent('dblclick', { bubbles: true, cancelable: true, detail: 2 }));
"""


def main():
    program, artefacts, body_file = sys.argv[1:4]
    with Suite(os.path.abspath(program), artefacts) as suite:
        for i in range(ENTRIES):
            suite.cloud("seed", USER["id"], "%s/fichier %05d.txt" % (FOLDER, i), {"size": 100 + i})
        page = signed_in(suite)

        def ours(_run):
            page.execute("location.reload()")
            time.sleep(0.5)
            wait_until(lambda: page.execute("return document.readyState === 'complete'") and in_application(page),
                       "the application after a reload")
            go(page, "Cloud")
            wait_listed(page, FOLDER)
            return page.execute_async(OPEN_AND_TIME, entry(page, FOLDER), FOLDER)

        url = "https://%s/remote.php/dav/files/%s/%s" % (CLOUD_HOST, urllib.parse.quote(USER["id"]), FOLDER)
        curl = ["curl", "-s", "--fail", "--cacert", suite.ca_file, "--connect-to",
                "%s:443:127.0.0.1:%d" % (CLOUD_HOST, suite.cloud_port), "-u", "%s:%s" % (USER["id"], USER["password"]),
                "-X", "PROPFIND", "-H", "Depth: 1", "-H", "Content-Type: application/xml; charset=utf-8",
                "--data-binary", "@" + body_file, "-o", "/dev/null", url]

        def reference(_run):
            start = time.monotonic()
            subprocess.run(curl, check=True)
            return (time.monotonic() - start) * 1000

        check(ENTRIES > 0, "nothing to list")
        paired("cloud-list", "<= 2.0", RUNS, WARMUPS, ours, reference)


if __name__ == "__main__":
    main()
