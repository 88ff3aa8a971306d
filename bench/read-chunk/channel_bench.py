#!/usr/bin/python3
"""read_file_chunk in 10 MiB chunks as the page really calls it: the real program under Xvfb,
the page's own channel (WebKit's custom scheme, an ArrayBuffer per chunk), against two
references in the same window: WebKit's own floor for this transport (the page fetching the
same bytes, chunk by chunk, from an in-memory answer of the page protocol) and dd(1) over the
same file. The file is designated through the real picker first. Runs interleaved.

usage: dbus-run-session -- channel_bench.py PROGRAM   (the benchmark's build, with "/__floor/N")
"""
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "native", "tests",
                                "dispatch", "xvfb"))
from session import Session, drive, fail, pick, visible, wait_for  # noqa: E402

CHUNK = 10 << 20
SIZE = int(os.environ.get("READ_CHUNK_MIB", "160")) << 20
RUNS = 5

READ = """
const done = arguments[arguments.length - 1];
const [path, size, chunk] = [arguments[0], arguments[1], arguments[2]];
// A class of the page's realm: the channel script hands the channel to nothing else.
window.dispatchEvent(new CustomEvent("norvel-shell:channel", { detail: class { constructor(channel) {
  (async () => {
    const t0 = performance.now();
    let total = 0;
    for (let offset = 0; offset < size; offset += chunk) {
      total += (await channel.invoke("read_file_chunk", { path, offset, length: chunk })).byteLength;
    }
    done({ seconds: (performance.now() - t0) / 1000, total });
  })().catch((error) => done({ error: String(error) }));
}}}));
"""


FLOOR = """
const done = arguments[arguments.length - 1];
const [size, chunk] = [arguments[0], arguments[1]];
(async () => {
  const t0 = performance.now();
  let total = 0;
  for (let offset = 0; offset < size; offset += chunk) {
    const r = await fetch("/__floor/" + chunk, { cache: "no-store" });
    total += (await r.arrayBuffer()).byteLength;
  }
  done({ seconds: (performance.now() - t0) / 1000, total });
})().catch((error) => done({ error: String(error) }));
"""


def dd_seconds(path):
    t0 = time.monotonic()
    subprocess.run(["dd", "if=" + path, "of=/dev/null", "bs=10M"], check=True, stderr=subprocess.DEVNULL)
    return time.monotonic() - t0


def main():
    program = sys.argv[1]
    with Session("norvel-read-chunk-") as session:
        data = session.path("data.bin")
        block = bytes(range(256)) * 4096
        with open(data, "wb") as out:
            for _ in range(SIZE // len(block)):
                out.write(block)
        driver = drive(session, program)
        try:
            driver.request("POST", "/session/%s/timeouts" % driver.session, {"script": 300000})
            main_windows = wait_for(lambda: visible(session.env, "--class", "norvelsuite"), 20, "the window")
            picked = pick(driver, session.env, main_windows, {"multiple": False, "extensions": []},
                          ["ctrl+l", "type:" + data, "Return"])
            if picked.get("value") != [data]:
                fail("the picker answered %r" % (picked,))

            def ours():
                answer = driver.execute(READ, [data, SIZE, CHUNK], asynchronous=True)
                if "error" in answer or answer["total"] != SIZE:
                    fail("the reads failed: %r" % (answer,))
                return answer["seconds"]

            def floor():
                answer = driver.execute(FLOOR, [SIZE, CHUNK], asynchronous=True)
                if "error" in answer or answer["total"] != SIZE:
                    fail("the floor's reads failed: %r" % (answer,))
                return answer["seconds"]

            ours()  # warm all three, and the page cache
            floor()
            dd_seconds(data)
            mib = SIZE / (1 << 20)
            runs = [(mib / ours(), mib / floor(), mib / dd_seconds(data)) for _ in range(RUNS)]
        finally:
            driver.stop()
    median = statistics.median
    print("read-chunk (against dd): ratio %.2f ours %.0f MiB/s, reference %.0f MiB/s"
          % (median(o / d for o, _, d in runs), median(o for o, _, _ in runs), median(d for _, _, d in runs)), flush=True)
    print("read-chunk: ratio %.2f (goal >= 0.8) ours %.0f MiB/s, reference %.0f MiB/s"
          % (median(o / f for o, f, _ in runs), median(o for o, _, _ in runs), median(f for _, f, _ in runs)), flush=True)


if __name__ == "__main__":
    main()
