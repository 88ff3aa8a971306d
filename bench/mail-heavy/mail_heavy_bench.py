#!/usr/bin/python3
"""mail-heavy: the real program under Xvfb, signed in, reading a mailbox that holds the bodies any
outside sender can send: 31,000 small elements (248 KB), 124,000 elements (1 MB), 2 MB of
paragraphs, 10.5 MB of lines starting "data:image/", 10 MB of text beside heavy markup, and 1.9 MB
of text in a single block (three elements), and plain-text messages with no markup at all: 10 MB of
ordinary lines, 10 MB whose first line is 1 MB of emoji and combining accents (sent in
quoted-printable, as a mailer writes so long a line), and 1 MB of lines. One run opens each and an
ordinary message; ours is the longest gap between two animation frames from the
click until a second after the body is drawn (the time the window could not answer a click), the
reference that same gap for the ordinary message. Paired runs; the median ratio is printed, and a
line per body with its own median gap.

The first run, which fetches each body from the server, is left out of the ratio (the ordinary
message was fetched long before) and has a line of its own. That run and a last one also click,
every 150 ms while a body is fetched and drawn, the account menu's button (a control of the
window's own, away from the reader) and time each click to the frame that shows the menu opened
or closed: the slowest is printed.
"""
import argparse
import imaplib
import os
import quopri
import ssl
import statistics
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
from harness import Suite, check, add_mailbox, sign_in, wait_until  # noqa: E402

PAGES = {"id": "pages@example.test", "password": "pages-pw"}
RUNS = 5
CRLF = "\r\n"
MB = 1024 * 1024
LINE = "Une ligne ordinaire d’un long message écrit en texte brut, sans mise en forme.\n"


def plain_text(n, first_line, size):
    """The marker and `first_line` on the first line, then ordinary lines up to `size` bytes."""
    head = "Début du corps lourd %d%s\n" % (n, first_line)
    count = max(0, size - len(head.encode("utf-8"))) // len(LINE.encode("utf-8"))
    return head + LINE * count


def dense_line(size):
    """About `size` bytes on one line of what costs most to lay out and to cut: emoji sequences
    (joined, skin-toned, flags) and letters carrying several combining accents."""
    unit = "e\u0301\u0323 \U0001F469\u200D\U0001F469\u200D\U0001F467 \U0001F44D\U0001F3FD \U0001F1EB\U0001F1F7 a\u0308\u0304 "
    return unit * (size // len(unit.encode("utf-8")))


def heavy_bodies():
    head = lambda n: "<p>Début du corps lourd %d</p>" % n
    return [
        (1, "text/html", head(1) + "<span>x</span>" * 31_000, None),
        (2, "text/html", head(2) + "<b>y</b>" * 124_000, None),
        (3, "text/html", head(3) + "<p>Un paragraphe de texte ordinaire, assez long pour peser.</p>" * 34_000, None),
        (4, "text/html", head(4) + "<pre>" + "data:image/png;base64,AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\n" * 180_000 + "</pre>", None),
        (5, "text/html", head(5) + "<i>z</i>" * 200_000, "Début du corps lourd 5\n" + "Une ligne du texte de repli.\n" * 360_000),
        (6, "text/html", head(6) + "<pre>" + "Une ligne de texte dans un seul bloc, rien de plus.\n" * 37_000 + "</pre>", None),
        (7, "text/plain", plain_text(7, "", MB * 10), None),
        (8, "text/plain", plain_text(8, " " + dense_line(MB), MB * 10), None),
        (9, "text/plain", plain_text(9, "", MB), None),
    ]


def message(n, media, html, text):
    headers = ["From: Lourd <lourd@example.test>", "To: pages@example.test", "Subject: Corps lourd %d" % n,
               "Date: Sat, 30 Mar 2024 12:00:00 +0000", "Message-ID: <lourd-%d@example.test>" % n, "MIME-Version: 1.0"]
    if media == "text/plain" and any(len(line) > 998 for line in html.split("\n")):
        headers += ["Content-Type: %s; charset=utf-8" % media, "Content-Transfer-Encoding: quoted-printable"]
        encoded = quopri.encodestring(html.encode("utf-8")).decode("ascii")
        return CRLF.join(headers) + CRLF + CRLF + encoded.replace("\n", CRLF) + CRLF
    if text is None:
        headers += ["Content-Type: %s; charset=utf-8" % media, "Content-Transfer-Encoding: 8bit"]
        return CRLF.join(headers) + CRLF + CRLF + html.replace("\n", CRLF) + CRLF
    headers.append('Content-Type: multipart/alternative; boundary="b"')
    parts = ["--b", "Content-Type: text/plain; charset=utf-8", "Content-Transfer-Encoding: 8bit", "", text.replace("\n", CRLF),
             "--b", "Content-Type: text/html; charset=utf-8", "Content-Transfer-Encoding: 8bit", "", html, "--b--", ""]
    return CRLF.join(headers) + CRLF + CRLF + CRLF.join(parts)


# Clicks the row whose text holds the subject; answers the longest frame gap, in ms, from the
# click until a second after the reader holds the marker, and, when asked to probe, how long each
# click on the account menu's button took to be drawn.
OPEN = r"""
const [subject, marker, probe] = arguments;
const done = arguments[arguments.length - 1];
const row = [...document.querySelectorAll('section li > button:not([aria-label])')]
  .find((b) => (b.textContent || '').includes(subject));
if (!row) return done({ error: 'no row for ' + subject });
const menu = document.querySelector('nav[aria-label="Navigation principale"] button[aria-haspopup="menu"]');
if (probe && !menu) return done({ error: 'no account menu button' });
let last = performance.now(), worst = 0, until = Infinity, drawnAt = null, finished = false;
const t0 = last;
const clicks = [];
// A click as the user's would be: due at a time, run when the page's thread is free, answered
// when a frame shows its effect. The next one is due once this one is answered, so that none
// undoes another before it is drawn.
const click = (due) => setTimeout(() => {
  if (finished) return;
  const before = menu.getAttribute('aria-expanded');
  menu.click();
  const shown = (now) => {
    if (menu.getAttribute('aria-expanded') === before) return finished || requestAnimationFrame(shown);
    clicks.push(now - due);
    click(Math.max(due + 150, performance.now()));
  };
  requestAnimationFrame(shown);
}, Math.max(0, due - performance.now()));
const frame = (now) => {
  worst = Math.max(worst, now - last);
  last = now;
  if (now < until && now - t0 < 300000) return requestAnimationFrame(frame);
  finished = true;
  // The menu left closed, as the next opening expects it.
  if (probe && menu.getAttribute('aria-expanded') === 'true') menu.click();
  done({ worst, drawn: drawnAt === null ? null : drawnAt - t0, clicks });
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
if (probe) click(performance.now() + 20);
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
        wait_until(lambda: page.by_text("~Corps lourd 6"), "the heavy messages in the inbox", 120)
        per_body = {n: [] for n, _, _, _ in heavy_bodies()}
        pairs = []
        first = {"worst": 0.0, "clicks": []}
        slowest_click = 0.0

        def open_body(n, probe):
            answer = page.execute_async(OPEN, "Corps lourd %d" % n, "Début du corps lourd %d" % n, probe)
            check("error" not in answer and answer["drawn"] is not None, "body %d not drawn: %r" % (n, answer))
            check(not probe or answer["clicks"], "no click answered while body %d was drawn: %r" % (n, answer))
            return answer

        for run in range(RUNS + 1):
            worst = 0.0
            for n, _, _, _ in heavy_bodies():
                # The first run fetches every body: its clicks are timed too.
                answer = open_body(n, run == 0)
                if run == 0:
                    first["worst"] = max(first["worst"], answer["worst"])
                    first["clicks"] += answer["clicks"]
                else:
                    per_body[n].append(answer["worst"])
                worst = max(worst, answer["worst"])
            light = page.execute_async(OPEN, "Fil 3", "Message", False)
            check("error" not in light and light["drawn"] is not None, "the ordinary message was not drawn: %r" % (light,))
            if run > 0:  # the first run warms everything up
                pairs.append((worst, light["worst"]))
        for n, _, _, _ in heavy_bodies():
            slowest_click = max([slowest_click] + open_body(n, True)["clicks"])
        suite.screenshot("mail-heavy", page)
    print("mail-heavy: first openings (each body fetched), longest frame gap %.0f ms, slowest click drawn in %.0f ms"
          % (first["worst"], max(first["clicks"])), flush=True)
    print("mail-heavy: a click on the account menu while a heavy body is drawn, drawn in at most %.0f ms (goal < 1000)"
          % slowest_click, flush=True)
    for n, gaps in per_body.items():
        print("mail-heavy: body %d, longest frame gap %.0f ms" % (n, statistics.median(gaps)), flush=True)
    ratio = statistics.median(o / r for o, r in pairs)
    print("mail-heavy: ratio %.2f (goal <= 5.0) ours %.0f ms, reference %.0f ms"
          % (ratio, statistics.median(o for o, _ in pairs), statistics.median(r for _, r in pairs)), flush=True)


if __name__ == "__main__":
    main()
