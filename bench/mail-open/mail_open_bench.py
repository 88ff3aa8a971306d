#!/usr/bin/python3
"""mail-open: the real program under Xvfb, signed in, reading a mailbox of 5,000 messages; one
run is a click on a conversation not opened before, until the reader has drawn its body. The
reference is Python's imaplib fetching that same message whole over the same TLS settings (one
connection, as the mail command opens one). Paired runs, interleaved; the median ratio is printed.
"""
import argparse
import imaplib
import os
import re
import ssl
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
from harness import Suite, check, add_mailbox, sign_in, wait_until  # noqa: E402

GRAND = {"id": "grand@example.test", "password": "grand-pw"}
RUNS = 7

# Clicks the n-th conversation of the list, answers its subject and the milliseconds until the
# reader holds the body and two frames have been drawn.
OPEN = r"""
const [n] = arguments;
const done = arguments[arguments.length - 1];
// The conversation rows themselves: not their star buttons (which carry a label), not the mailboxes.
const rows = [...document.querySelectorAll('section li > button:not([aria-label])')]
  .filter((b) => /numéro \d+/.test(b.textContent || ''));
const row = rows[n];
if (!row) return done({ error: 'no row ' + n + ' of ' + rows.length });
const number = (/numéro (\d+)/.exec(row.textContent || '') || [])[1];
if (number === undefined) return done({ error: 'row ' + n + ' names no message: ' + row.textContent });
const t0 = performance.now();
const drawn = () => {
  const shown = performance.now() - t0;
  requestAnimationFrame(() => requestAnimationFrame(() => done({ subject: row.textContent, ms: performance.now() - t0, shown })));
};
// This message's own body, in the unfolded part of its block: the block's header shows the
// message's snippet, which holds the same words, and the reader may still show the one opened before.
const ready = () => [...document.querySelectorAll('article > div')].some((a) => a.textContent.includes('Texte du message ' + number + ','));
const observer = new MutationObserver(() => { if (ready()) { observer.disconnect(); drawn(); } });
observer.observe(document.body, { subtree: true, childList: true, characterData: true });
row.click();
"""


class BenchSuite(Suite):
    def _mail(self):
        os.environ["MAIL_SERVERS_BULK"] = "5000"
        self.env["MAIL_SERVERS_BULK"] = "5000"
        import subprocess
        subprocess.run([os.path.join(os.path.dirname(__file__), "..", "..", "tests/servers/mail/mail-servers"), "start",
                        self.mail_env], env=self.env, check=True, stdout=self.log, stderr=self.log, stdin=subprocess.DEVNULL)
        with open(self.mail_env) as f:
            self.mail = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)


def reference_ms(suite, number):
    context = ssl.create_default_context(cafile=suite.mail["MAIL_TEST_CA"])
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    box = imaplib.IMAP4_SSL(suite.mail["MAIL_TEST_HOST"], int(suite.mail["MAIL_TEST_IMAPS_PORT"]), ssl_context=context)
    box.login(GRAND["id"], GRAND["password"])
    box.select("INBOX")
    # By its Message-ID: imaplib sends ASCII only, and the subject has an accent.
    _, data = box.uid("SEARCH", "HEADER", "Message-ID", '"<bulk-%d@example.test>"' % number)
    uid = [u for u in data[0].split()][-1].decode()
    box.logout()
    t0 = time.perf_counter()
    box = imaplib.IMAP4_SSL(suite.mail["MAIL_TEST_HOST"], int(suite.mail["MAIL_TEST_IMAPS_PORT"]), ssl_context=context)
    box.login(GRAND["id"], GRAND["password"])
    box.select("INBOX")
    box.uid("FETCH", uid, "(UID FLAGS INTERNALDATE RFC822.SIZE BODY.PEEK[])")
    box.logout()
    return (time.perf_counter() - t0) * 1000


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--artefacts", required=True)
    options = parser.parse_args()
    with BenchSuite(os.path.abspath(options.program), options.artefacts) as suite:
        page = suite.start_program()
        sign_in(page, remember=True)
        add_mailbox(page, GRAND)
        wait_until(lambda: page.by_text("~Message de masse numéro 4999"), "the 5,000-message inbox", 120)
        pairs = []
        steps = []  # the body in the page's tree, then its two frames
        for n in range(RUNS + 1):
            answer = page.execute_async(OPEN, n)
            check("error" not in answer, "the click failed: %r" % (answer,))
            number = int(re.search(r"numéro (\d+)", answer["subject"]).group(1))
            ours = answer["ms"]
            shown = answer["shown"]
            reference = reference_ms(suite, number)
            if n > 0:  # the first pair warms both sides
                pairs.append((ours, reference))
                steps.append((shown, ours - shown))
            page.wait_for_text("~Texte du message %d," % number)
        suite.screenshot("mail-open", page)
    print("mail-open: the body in the page %.0f ms after the click, drawn %.0f ms later"
          % (statistics.median(s for s, _ in steps), statistics.median(f for _, f in steps)), flush=True)
    ratio = statistics.median(o / r for o, r in pairs)
    print("mail-open: ratio %.2f (goal <= 2.0) ours %.0f ms, reference %.0f ms"
          % (ratio, statistics.median(o for o, _ in pairs), statistics.median(r for _, r in pairs)), flush=True)


if __name__ == "__main__":
    main()
