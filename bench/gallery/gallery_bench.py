#!/usr/bin/python3
"""The gallery of 2,000 images scrolled from top to bottom in the real program, against the test
cloud server: the preview requests it received (ours) against the tiles that were on screen at
some point of the scroll (the reference), whose ratio says how far beyond the screen previews
are asked (goal: the near-viewport margin's 1.3 at most). Also the longest frame seen while
scrolling, which should stay under 50 ms. Several runs, each opening the gallery afresh.

usage: dbus-run-session -- gallery_bench.py --program norvelsuite-e2e --artefacts DIR
"""
import argparse
import datetime
import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
from harness import USER, Suite, signed_in  # noqa: E402

IMAGES = 2000
RUNS = 5
GOAL = 1.3
PREVIEW = "/index.php/core/preview"

# Scrolls the gallery one screen at a time, noting which tiles were on screen after each frame,
# and the longest gap between two frames; answers when the end has been on screen a while.
SCROLL = """
const done = arguments[arguments.length - 1];
const box = document.querySelector('section[aria-label]').parentElement;
const tiles = Array.from(box.querySelectorAll('li > button'));
const seen = new Set();
let last = performance.now(), longest = 0, settled = 0;
const look = () => {
  const top = box.getBoundingClientRect().top, bottom = top + box.clientHeight;
  tiles.forEach((t, i) => { const r = t.getBoundingClientRect(); if (r.bottom > top && r.top < bottom) seen.add(i); });
};
const frame = (now) => {
  longest = Math.max(longest, now - last);
  last = now;
  look();
  if (box.scrollTop + box.clientHeight >= box.scrollHeight - 1) settled += 1;
  if (settled > 30) return done({ seen: seen.size, tiles: tiles.length, longest });
  box.scrollTop += box.clientHeight / 4;
  requestAnimationFrame(frame);
};
look();
requestAnimationFrame(frame);
"""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--artefacts", required=True)
    options = parser.parse_args()
    with Suite(os.path.abspath(options.program), options.artefacts) as suite:
        start = datetime.datetime(2026, 10, 1, 12, 0)
        for n in range(IMAGES):
            moment = start - datetime.timedelta(hours=9 * n)
            suite.cloud("seed", USER["id"], "/Photos/IMG_%05d.jpg" % n, {"content": "x", "modified": int(moment.timestamp() * 1000)})
        page = signed_in(suite)
        ours, reference, ratios, frames = [], [], [], []
        for _ in range(RUNS):
            page.wait_for_role("button", "~Cloud").click()
            page.wait_for_role("button", "~Photos").click()
            page.wait_until(lambda: page.css("section[aria-label] li > button"), "the gallery's tiles")
            suite.cloud("clearRequests")
            result = page.execute_async(SCROLL)
            # The queue lets six previews go at a time: count once it has drained, not while
            # requests asked during the scroll are still waiting their turn.
            asked, still = -1, 0
            while still < 3:
                now = len([r for r in suite.cloud("requests") if r["path"].startswith(PREVIEW)])
                still = still + 1 if now == asked else 0
                asked = now
                time.sleep(1)
            ours.append(asked)
            reference.append(result["seen"])
            ratios.append(asked / max(result["seen"], 1))
            frames.append(result["longest"])
        page.quit()
    print("gallery: %d tiles; longest frame while scrolling %.0f ms (median of the runs' longest)"
          % (result["tiles"], statistics.median(frames)))
    print("gallery: ratio %.2f (goal <= %.1f) ours %d, reference %d"
          % (statistics.median(ratios), GOAL, statistics.median(ours), statistics.median(reference)))


main()
