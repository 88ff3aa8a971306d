#!/usr/bin/python3
"""mail-heavy: the real program under Xvfb, signed in, reading a mailbox that holds the bodies any
outside sender can send: 31,000 small elements (248 KB), 124,000 elements (1 MB), 2 MB of
paragraphs, 10.5 MB of lines starting "data:image/", and 10 MB of text beside heavy markup. One run
opens each and an ordinary message; ours is the longest gap between two animation frames from the
click until a second after the body is drawn (the time the window could not answer a click), the
reference that same gap for the ordinary message. Paired runs; the median ratio is printed, and a
line per body with its own median gap.
"""
import argparse
import imaplib
import os
import ssl
import statistics
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
from harness import Suite, check, add_mailbox, sign_in, wait_until  # noqa: E402

PAGES = {"id": "pages@example.test", "password": "pages-pw"}
RUNS = 5
CRLF = "\r\n"


def heavy_bodies():
    head = lambda n: "<p>Début du corps lourd %d</p>" % n
    return [
        (1, "text/html", head(1) + "<span>x</span>" * 31_000, None),
        (2, "text/html", head(2) + "<b>y</b>" * 124_000, None),
        (3, "text/html", head(3) + "<p>Un paragraphe de texte ordinaire, assez long pour peser.</p>" * 34_000, None),
        (4, "text/html", head(4) + "<pre>" + "data:image/png;base64,AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\n" * 180_000 + "</pre>", None),
        (5, "text/html", head(5) + "<i>z</i>" * 200_000, "Début du corps lourd 5\n" + "Une ligne du texte de repli.\n" * 360_000),
    ]


def message(n, media, html, text):
    headers = ["From: Lourd <lourd@example.test>", "To: pages@example.test", "Subject: Corps lourd %d" % n,
               "Date: Sat, 30 Mar 2024 12:00:00 +0000", "Message-ID: <lourd-%d@example.test>" % n, "MIME-Version: 1.0"]
    if text is None:
        headers += ["Content-Type: %s; charset=utf-8" % media, "Content-Transfer-Encoding: 8bit"]
        return CRLF.join(headers) + CRLF + CRLF + html.replace("\n", CRLF) + CRLF
    headers.append('Content-Type: multipart/alternative; boundary="b"')
    parts = ["--b", "Content-Type: text/plain; charset=utf-8", "Content-Transfer-Encoding: 8bit", "", text.replace("\n", CRLF),
             "--b", "Content-Type: text/html; charset=utf-8", "Content-Transfer-Encoding: 8bit", "", html, "--b--", ""]
    return CRLF.join(headers) + CRLF + CRLF + CRLF.join(parts)


# Clicks the row whose text holds the subject; answers the longest frame gap, in ms, from the
# click until a second after the reader holds the marker.
OPEN = r"""
const [subject, marker] = arguments;
const done = arguments[arguments.length - 1];
const row = [...document.querySelectorAll('section li > button:not([aria-label])')]
  .find((b) => (b.textContent || '').includes(subject));
if (!row) return done({ error: 'no row for ' + subject });
let last = performance.now(), worst = 0, until = Infinity, drawnAt = null;
const t0 = last;
const frame = (now) => {
  worst = Math.max(worst, now - last);
  last = now;
  if (now < until && now - t0 < 300000) requestAnimationFrame(frame);
  else done({ worst, drawn: drawnAt === null ? null : drawnAt - t0 });
};
requestAnimationFrame(frame);
const ready = () => [...document.querySelectorAll('article')].some((a) => (a.textContent || '').includes(marker));
const observer = new MutationObserver(() => {
  if (!ready()) return;
  observer.disconnect();
  drawnAt = performance.now();
  until = drawnAt + 1000;
});
observer.observe(document.body, { subtree: true, childList: true, characterData: true });
row.click();
"""


class BenchSuite(Suite):
    pass


def deliver(suite):
    context = ssl.create_default_context(cafile=suite.mail["MAIL_TEST_CA"])
    box = imaplib.IMAP4_SSL(suite.mail["MAIL_TEST_HOST"], int(suite.mail["MAIL_TEST_IMAPS_PORT"]), ssl_context=context)
    box.login(PAGES["id"], PAGES["password"])
    for n, media, html, text in heavy_bodies():
        box.append("INBOX", "", imaplib.Time2Internaldate(1711800000 + n), message(n, media, html, text).encode("utf-8"))
    box.logout()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--artefacts", required=True)
    options = parser.parse_args()
    with BenchSuite(os.path.abspath(options.program), options.artefacts) as suite:
        deliver(suite)
        page = suite.start_program()
        sign_in(page, remember=True)
        add_mailbox(page, PAGES)
        wait_until(lambda: page.by_text("~Corps lourd 5"), "the heavy messages in the inbox", 120)
        per_body = {n: [] for n, _, _, _ in heavy_bodies()}
        pairs = []
        for run in range(RUNS + 1):
            worst = 0.0
            for n, _, _, _ in heavy_bodies():
                answer = page.execute_async(OPEN, "Corps lourd %d" % n, "Début du corps lourd %d" % n)
                check("error" not in answer and answer["drawn"] is not None, "body %d not drawn: %r" % (n, answer))
                if run > 0:
                    per_body[n].append(answer["worst"])
                worst = max(worst, answer["worst"])
            light = page.execute_async(OPEN, "Fil 3", "Message")
            check("error" not in light and light["drawn"] is not None, "the ordinary message was not drawn: %r" % (light,))
            if run > 0:  # the first run warms everything up
                pairs.append((worst, light["worst"]))
        suite.screenshot("mail-heavy", page)
    for n, gaps in per_body.items():
        print("mail-heavy: body %d, longest frame gap %.0f ms" % (n, statistics.median(gaps)), flush=True)
    ratio = statistics.median(o / r for o, r in pairs)
    print("mail-heavy: ratio %.2f (goal <= 5.0) ours %.0f ms, reference %.0f ms"
          % (ratio, statistics.median(o for o, _ in pairs), statistics.median(r for _, r in pairs)), flush=True)


if __name__ == "__main__":
    main()
