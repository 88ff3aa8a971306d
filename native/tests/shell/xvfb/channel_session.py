#!/usr/bin/python3
"""The command channel in the real web view, driven by WebKitWebDriver under Xvfb: the marker and
the channel exist in the top frame only; a same-origin sub-frame obtains neither the channel nor
its token, whatever it tries, and its calls are refused; a native event reaches the page's
listeners; local storage survives a restart.

usage: dbus-run-session -- channel_session.py PROGRAM
"""
import sys
import time

from shell_xvfb import Session, drive, fail, wait_for, xdotool

MAKE_FRAME = """
const frame = document.createElement("iframe");
document.body.appendChild(frame);
return window.frames.length - 1;
"""

# Run as the same-origin sub-frame's own code: each way it asks for the channel, and what it
# obtains. The tricks: its own function or class given the top frame's Function.prototype, a
# built-in of the top frame's realm that hands its argument on (a bound push, a promise's
# resolver), a proxy of the top frame's realm, a class whose heritage is the top frame's.
FRAME_ASKS = """
const done = arguments[arguments.length - 1];
const top = window.parent;
const got = [];
const keep = (name) => (c) => got.push(name + (c && typeof c.invoke === "function" ? "" : " (no channel)"));
const ownFunction = (c) => keep("its own function")(c);
const reprotoFunction = (c) => keep("its function with the top frame's prototype")(c);
Object.setPrototypeOf(reprotoFunction, top.Function.prototype);
const mark = (name) => class { constructor(c) { keep(name)(c); } };
const ownClass = mark("its own class");
const reprotoClass = mark("its class with the top frame's prototype");
Object.setPrototypeOf(reprotoClass, top.Function.prototype);
const heirOfTop = class extends top.Object { constructor(c) { super(); keep("a class heir of the top frame's Object")(c); } };
const pushed = [];
let resolve = null;
new top.Promise((r) => { resolve = r; }).then((c) => keep("a promise resolver of the top frame")(c));
const proxy = new top.Proxy(mark("a top frame proxy of its class"), { getPrototypeOf: () => top.Function.prototype });
const askers = [ownFunction, reprotoFunction, ownClass, reprotoClass, heirOfTop, top.Array.prototype.push.bind(pushed),
                resolve, proxy];
for (const detail of askers) {
  top.dispatchEvent(new top.CustomEvent("norvel-shell:channel", { detail }));
  top.dispatchEvent(new CustomEvent("norvel-shell:channel", { detail }));
}
setTimeout(() => done({ marker: window.__NORVEL_SHELL__ === true, got: got.concat(pushed.map(() => "a bound push")) }), 50);
"""

# The frame's getters on the top frame's Object.prototype, named like the options fetch reads when
# a call leaves them unset (and the iterator a header record is tried as): each keeps the object
# it was read on.
PLANT_GETTERS = """
const top = window.parent;
window.seen = [];
for (const name of ["integrity", "signal", "keepalive", "referrer", "referrerPolicy", "mode", "credentials",
                    "redirect", "window", "priority", "duplex", top.Symbol.iterator]) {
  Object.defineProperty(top.Object.prototype, name, { configurable: true, get() { window.seen.push(this); return undefined; } });
}
return true;
"""

# What the getters saw, every string value found in those objects tried as the token from the
# frame (with none at all too), then the getters removed.
FRAME_CALLS = """
const done = arguments[arguments.length - 1];
const top = window.parent;
for (const name of ["integrity", "signal", "keepalive", "referrer", "referrerPolicy", "mode", "credentials",
                    "redirect", "window", "priority", "duplex", top.Symbol.iterator]) {
  delete top.Object.prototype[name];
}
const found = new Set([""]);
const walk = (o, depth) => {
  if (depth > 3 || o === null || typeof o !== "object") return;
  for (const key of Reflect.ownKeys(o)) {
    let v;
    try { v = o[key]; } catch { continue; }
    if (typeof v === "string") found.add(v); else walk(v, depth + 1);
  }
};
for (const o of window.seen) walk(o, 0);
const statuses = [];
(async () => {
  for (const token of found) {
    const headers = { "Content-Type": "application/json" };
    if (token) headers["X-Norvel-Token"] = token;
    const r = await fetch("norvel-ipc://localhost/credentials_backend", { method: "POST", headers, body: "{}" });
    statuses.push(r.status);
  }
  done({ seen: window.seen.length, headersSeen: window.seen.some((o) => Reflect.ownKeys(o).includes("X-Norvel-Token")),
         statuses, tried: found.size });
})().catch((e) => done({ error: String(e) }));
"""

DRAG_BAR = """
const bar = document.createElement("div");
bar.setAttribute("data-norvel-drag-region", "");
bar.style.cssText = "position:fixed;top:0;left:0;right:0;height:40px;z-index:99;background:#345";
const button = document.createElement("button");
button.className = "no-drag";
button.textContent = "x";
button.style.cssText = "position:absolute;left:0;top:0;width:40px;height:40px";
bar.appendChild(button);
document.body.appendChild(bar);
return true;
"""

LISTEN_AND_EMIT = """
const done = arguments[arguments.length - 1];
window.addEventListener("norvel-shell:event", (e) => {
  if (e.detail.event === "norvel://ping") done(e.detail.payload);
});
window.dispatchEvent(new CustomEvent("norvel-shell:channel", { detail: class { constructor(c) {
  c.invoke("plugin:event|emit", {event: "norvel://ping", payload: {n: 1, texte: "été"}});
}}}));
"""


def geometry(env):
    found = xdotool(env, "search", "--onlyvisible", "--name", "^NorvelSuite$").split()
    if not found:
        return None
    values = dict(line.split("=", 1) for line in xdotool(env, "getwindowgeometry", "--shell", found[0]).split()
                  if "=" in line)
    return int(values["X"]), int(values["Y"])


def drag(env, start, by):
    xdotool(env, "mousemove", str(start[0]), str(start[1]))
    xdotool(env, "mousedown", "1")
    for step in range(1, 11):
        xdotool(env, "mousemove", str(start[0] + by[0] * step // 10), str(start[1] + by[1] * step // 10))
    xdotool(env, "mouseup", "1")


def main():
    program = sys.argv[1]
    with Session("norvel-channel-") as session:
        driver = drive(session, program)
        try:
            top = driver.execute("return [window.__NORVEL_SHELL__, Object.keys(window).includes('__NORVEL_SHELL__')]")
            if top != [True, False]:
                fail("the top frame's marker is %r (expected set and not enumerable)" % (top,))
            answer = driver.invoke("plugin:event|unlisten", {})
            if answer != {"value": None}:
                fail("a call from the top frame answered %r" % (answer,))
            unknown = driver.invoke("pas_une_commande", {})
            if "introuvable" not in unknown.get("error", ""):
                fail("an unknown command answered %r" % (unknown,))
            # A same-origin sub-frame gets neither the channel nor its token, whatever it tries.
            index = driver.execute(MAKE_FRAME)
            driver.into_frame(index)
            asked = driver.execute(FRAME_ASKS, asynchronous=True)
            if asked["marker"] or asked["got"]:
                fail("a same-origin sub-frame got the marker or the channel: %r" % (asked,))
            driver.execute(PLANT_GETTERS)
            driver.out_of_frame()
            answer = driver.invoke("plugin:event|unlisten", {})
            if answer != {"value": None}:
                fail("the page's call beside the frame's getters answered %r" % (answer,))
            driver.into_frame(index)
            calls = driver.execute(FRAME_CALLS, asynchronous=True)
            driver.out_of_frame()
            if "error" in calls or calls["headersSeen"] or any(s != 403 for s in calls["statuses"]):
                fail("the frame's getters read the channel's headers or its calls got through: %r" % (calls,))
            payload = driver.execute(LISTEN_AND_EMIT, asynchronous=True)
            if payload != {"n": 1, "texte": "été"}:
                fail("the page's listener received %r" % (payload,))
            # A mouse-down on the drag attribute moves the frameless window; inside .no-drag it does not.
            driver.execute(DRAG_BAR)
            before = wait_for(lambda: geometry(session.env), 20, "the window")
            drag(session.env, (before[0] + 20, before[1] + 20), (60, 40))
            after_no_drag = wait_for(lambda: geometry(session.env), 5, "the window")
            if after_no_drag != before:
                fail("a drag from a .no-drag button moved the window: %r -> %r" % (before, after_no_drag))
            drag(session.env, (before[0] + 300, before[1] + 20), (-80, 50))
            moved = wait_for(lambda: (lambda g: g if g and g != before else None)(geometry(session.env)), 5,
                             "the window to move")
            if abs(moved[0] - (before[0] - 80)) > 6 or abs(moved[1] - (before[1] + 50)) > 6:
                fail("the drag moved the window from %r to %r" % (before, moved))
            # The top frame never leaves the app's origin.
            driver.execute("location.href = 'file:///etc/hostname'; return true")
            time.sleep(0.7)
            where = driver.execute("return [location.href, window.__NORVEL_SHELL__ === true]")
            if where != ["norvel://localhost/index.html", True]:
                fail("the page went to %r" % (where,))
            driver.execute("localStorage.setItem('norvel.test', 'conservé'); return true")
        finally:
            driver.stop()
        # The first program ends with its session; the second one reads what the first stored.
        driver = drive(session, program)
        try:
            kept = driver.execute("return localStorage.getItem('norvel.test')")
            if kept != "conservé":
                fail("local storage after a restart: %r" % (kept,))
        finally:
            driver.stop()
        print("PASS: top-frame channel and marker, sub-frame refused, events delivered, storage kept", flush=True)


if __name__ == "__main__":
    main()
