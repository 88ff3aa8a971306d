"""What the Xvfb tests of the real program share: a throw-away home with its XDG folders, a
private X server, and the processes to stop at the end, whatever happened."""
import json
import os
import random
import socket
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request


def fail(message):
    print("FAIL:", message, flush=True)
    sys.exit(1)


def wait_for(until, timeout, what, step=None):
    """Polls `until()` (running `step()` between polls) until it answers something true."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if step:
            step()
        value = until()
        if value:
            return value
        time.sleep(0.05)
    fail("timed out waiting for " + what)


class Session:
    def __init__(self, prefix, screen="1600x1000"):
        self.screen = screen
        self.home = tempfile.mkdtemp(prefix=prefix)
        self.processes = []
        # The tests read the page through scripts, never through the accessibility tree: with an
        # empty bus address the web process does not join the accessibility bus, whose registry a
        # loaded machine may start minutes late while the page waits on it.
        self.env = dict(os.environ, HOME=self.home, XDG_CONFIG_HOME=self.home + "/config",
                        XDG_DATA_HOME=self.home + "/data", XDG_CACHE_HOME=self.home + "/cache",
                        XDG_RUNTIME_DIR=self.home + "/run", NO_AT_BRIDGE="1", WEBKIT_A11Y_BUS_ADDRESS="")
        for d in ("config", "data", "cache", "run"):
            os.makedirs(self.home + "/" + d, mode=0o700)

    def __enter__(self):
        # A display number drawn from a wide range, not the first free one: servers that start
        # together would all try the same low numbers, and a server that loses such a race may
        # remove the winner's socket as it gives up. The display is checked before use.
        for _ in range(10):
            number = random.randint(200, 20000)
            if os.path.exists("/tmp/.X%d-lock" % number):
                continue
            display = ":%d" % number
            # -noreset: the settings of steady_typing stay when the last client leaves.
            xvfb = self.start(["Xvfb", display, "-screen", "0", self.screen + "x24", "-nolisten", "tcp", "-noreset"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            env = dict(self.env, DISPLAY=display)
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline and xvfb.poll() is None:
                if subprocess.run(["xdotool", "getdisplaygeometry"], env=env, capture_output=True).returncode == 0:
                    self.display = display
                    self.env["DISPLAY"] = display
                    steady_typing(env)
                    return self
                time.sleep(0.1)
            self.processes.remove(xvfb)
            stop(xvfb)
        fail("no usable X display")

    def start(self, command, **options):
        process = subprocess.Popen(command, env=self.env, **options)
        self.processes.append(process)
        return process

    def path(self, *parts):
        return os.path.join(self.home, *parts)

    def __exit__(self, *_):
        for p in reversed(self.processes):
            stop(p)
        end_bus_services()
        shutil.rmtree(self.home, ignore_errors=True)
        return False


def descendants(pid):
    """Every process below `pid` (its children, theirs...), read from /proc."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    children.setdefault(int(f.read().rsplit(")", 1)[1].split()[1]), []).append(int(entry))
            except (OSError, IndexError, ValueError):
                pass
    found, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def end_bus_services():
    """Ends the desktop services the session bus started for the test (the portals, their
    permission store, dconf): the bus daemon hands them to init at once, they inherit the test
    runner's output, and one slow to notice the bus's end keeps that output open, so that ctest
    waits on a finished test until its time-out. A service the test started itself is its own."""
    if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        return
    try:
        from gi.repository import Gio, GLib
        bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)

        def ask(method, args, answer):
            return bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method, args,
                                 GLib.VariantType(answer), Gio.DBusCallFlags.NONE, 2000, None).unpack()[0]
        names = [n for n in ask("ListNames", None, "(as)") if n.startswith(":")]
    except Exception:  # noqa: BLE001: no bus, nothing to end
        return
    for name in names:
        try:
            pid = ask("GetConnectionUnixProcessID", GLib.Variant("(s)", (name,)), "(u)")
            program = os.path.basename(os.readlink("/proc/%d/exe" % pid))
            if program.startswith("xdg-") or program == "dconf-service":
                os.kill(pid, signal.SIGTERM)
        except Exception:  # noqa: BLE001: gone meanwhile
            pass


# The accented letters the tests type into native dialogs.
ACCENTED = ("eacute Eacute", "egrave Egrave", "ecircumflex Ecircumflex", "agrave Agrave", "ccedilla Ccedilla",
            "ugrave Ugrave", "ocircumflex Ocircumflex", "icircumflex Icircumflex")


def steady_typing(env):
    """Keys typed with xdotool arrive once each, as typed, on a loaded machine too: a key released
    late would otherwise repeat, and a letter missing from the keymap is typed through a keycode
    bound for an instant, which the receiving window may read after it has been unbound."""
    subprocess.run(["xset", "r", "off"], env=env, check=True)
    keymap = subprocess.run(["xmodmap", "-pke"], env=env, capture_output=True, text=True, check=True).stdout
    free = [int(line.split()[1]) for line in keymap.splitlines()
            if line.startswith("keycode") and line.split("=", 1)[1].strip() == "" and int(line.split()[1]) > 8]
    bindings = ["keycode %d = %s" % (code, keys) for code, keys in zip(free, ACCENTED)]
    subprocess.run(["xmodmap", *[a for b in bindings for a in ("-e", b)]], env=env, check=True)


def stop(process):
    """Asks a process to end (an X server then removes its own socket and lock), then insists."""
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def expect_exit(process, seconds, what):
    try:
        code = process.wait(seconds)
    except subprocess.TimeoutExpired:
        fail(what + " did not end the program")
    if code != 0:
        fail("exit code %d after %s" % (code, what))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


# The page's own way to reach the channel: it asks for it with a DOM event.
INVOKE = """
const done = arguments[arguments.length - 1];
const [command, args] = arguments;
window.dispatchEvent(new CustomEvent("norvel-shell:channel", { detail: class { constructor(channel) {
  channel.invoke(command, args).then((value) => done({ value }), (error) => done({ error: String(error) }));
}}}));
"""


class Driver:
    def __init__(self, port):
        self.base = "http://127.0.0.1:%d" % port
        self.session = None

    def request(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(req, timeout=120) as answer:
            return json.loads(answer.read() or b"null")

    def start(self, program):
        caps = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {"binary": program,
                                                                             "args": ["--automation"]}}}}
        self.session = self.request("POST", "/session", caps)["value"]["sessionId"]

    def execute(self, script, args=(), asynchronous=False):
        kind = "async" if asynchronous else "sync"
        return self.request("POST", "/session/%s/execute/%s" % (self.session, kind),
                            {"script": script, "args": list(args)})["value"]

    def invoke(self, command, args):
        """A command called from the page through the shell's channel: {"value": …} or {"error": text}."""
        return self.execute(INVOKE, [command, args], asynchronous=True)

    def into_frame(self, index):
        """Later scripts run in the sub-frame `index` of the current frame, as that frame's own code."""
        self.request("POST", "/session/%s/frame" % self.session, {"id": index})

    def out_of_frame(self):
        self.request("POST", "/session/%s/frame/parent" % self.session, {})

    def stop(self):
        if self.session:
            try:
                self.request("DELETE", "/session/" + self.session)
            except OSError:
                pass


def xdotool(env, *args):
    return subprocess.run(["xdotool", *args], env=env, capture_output=True, text=True).stdout


def drive(session, program):
    """Starts WebKitWebDriver and, through it, the program with its automation flag; answers the
    driver once the page has loaded. The session's end stops both."""
    port = free_port()
    session.start(["WebKitWebDriver", "--port=%d" % port], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    driver = Driver(port)

    def driver_up():
        try:
            driver.request("GET", "/status")
            return True
        except OSError:
            return False
    wait_for(driver_up, 20, "the WebDriver")
    driver.start(program)
    wait_for(lambda: driver.execute("return document.readyState === 'complete'"), 30, "the page")
    return driver


def visible(env, *query):
    return set(xdotool(env, "search", "--onlyvisible", *query).split())


def pick(driver, env, main_windows, args, keys):
    """Calls choisir_fichiers from the page and answers its dialog with `keys`."""
    answer = {}
    caller = threading.Thread(target=lambda: answer.update(driver.invoke("choisir_fichiers", args)))
    caller.start()
    dialog = wait_for(lambda: visible(env, "--class", "norvelsuite") - main_windows, 30, "the file dialog")
    window = sorted(dialog)[0]
    # A loaded machine can map the dialog well before it takes keys, and keys sent too early are
    # lost: while the dialog stays up, send them again (each sequence is whole on its own).
    for attempt in range(4):
        time.sleep(0.5 + 2 * attempt)
        if window not in visible(env, "--class", "norvelsuite"):
            break
        xdotool(env, "windowfocus", "--sync", window)
        for key in keys:
            if key.startswith("type:"):
                xdotool(env, "type", "--delay", "20", key[5:])
            else:
                xdotool(env, "key", key)
            time.sleep(0.3)
        caller.join(15)
        if not caller.is_alive():
            break
    caller.join(60)
    if caller.is_alive() or not answer:
        fail("the picker never answered")
    return answer
