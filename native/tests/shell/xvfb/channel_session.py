#!/usr/bin/python3
"""The command channel in the real web view, driven by WebKitWebDriver under Xvfb: the marker and
the channel exist in the top frame only; a same-origin sub-frame's call without the token is
refused; a native event reaches the page's listeners; local storage survives a restart.

usage: dbus-run-session -- channel_session.py PROGRAM
"""
import sys
import time

from shell_xvfb import Session, drive, fail, wait_for, xdotool

SUB_FRAME = """
const done = arguments[arguments.length - 1];
const frame = document.createElement("iframe");
document.body.appendChild(frame);
const child = frame.contentWindow;
const marker = child.__NORVEL_SHELL__ === true;
// Asked with a function of the frame's realm, or with a built-in of the top frame's realm that
// the frame could take from it (a bound push), the channel script gives nothing; with a function
// the top frame's script wrote, it gives the channel.
const fromFrame = [], fromBuiltIn = [], fromTop = [];
window.dispatchEvent(new child.CustomEvent("norvel-shell:channel", {detail: child.Array.prototype.push.bind(fromFrame)}));
window.dispatchEvent(new child.CustomEvent("norvel-shell:channel", {detail: Array.prototype.push.bind(fromBuiltIn)}));
window.dispatchEvent(new CustomEvent("norvel-shell:channel", {detail: (c) => { fromTop.push(c); }}));
if (fromFrame.length !== 0 || fromBuiltIn.length !== 0 || fromTop.length !== 1) {
  done({marker, status: 0, text: "channel handed to the frame " + fromFrame.length + ", to a built-in " +
        fromBuiltIn.length + ", to the top " + fromTop.length});
  return;
}
child.fetch("norvel-ipc://localhost/plugin%3Aevent%7Cemit", {method: "POST", body: JSON.stringify({event: "norvel://from-frame"})})
  .then((r) => r.text().then((t) => done({marker, status: r.status, text: t})),
        (e) => done({marker, status: -1, text: String(e)}));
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
window.dispatchEvent(new CustomEvent("norvel-shell:channel", { detail: (c) => {
  c.invoke("plugin:event|emit", {event: "norvel://ping", payload: {n: 1, texte: "été"}});
}}));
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
            frame = driver.execute(SUB_FRAME, asynchronous=True)
            if frame["marker"] or frame["status"] != 403:
                fail("a same-origin sub-frame got %r" % (frame,))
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
