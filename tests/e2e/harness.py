"""End-to-end tests of the real program: its test build under Xvfb, driven through WebKitWebDriver,
against loopback peers started once per suite: the test cloud server with Radicale behind its
CalDAV/CardDAV roots (one HTTPS origin for the cloud host), the private Dovecot with its SMTP relay,
and an unlocked gnome-keyring on the suite's own session bus. Everything is stopped by its PID.

A suite is a script run by ctest inside `dbus-run-session` (native/tests/e2e/CMakeLists.txt):

    from harness import run_suite

    def boots(suite):
        page = suite.start_program()
        page.wait_until(lambda: page.by_role("button", "Se connecter"), "the sign-in screen")
        suite.screenshot("sign-in")
        page.quit()

    run_suite([boots])

Tests run in order, sharing the peers, the keyring and the program's home (so a later test sees
what an earlier one left: a remembered account, local storage); each starts the program it needs,
and whatever it left running is ended after it. A failing test is reported with a screenshot and
the next one still runs. Screenshots and logs go to the suite's
artefact folder under the build directory.
"""
import argparse
import base64
import json
import os
import shutil
import subprocess
import sys
import time
import traceback
import urllib.error
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "native", "tests", "dispatch", "xvfb"))
import session as xvfb  # noqa: E402  (the Xvfb display, the throw-away home, stopping by PID)

import imap_reader  # noqa: E402

# The host the page addresses for the cloud (the build's default server) and the account the
# suites sign in with: the same login and password on the cloud server, Radicale and Dovecot.
CLOUD_HOST = "cloud.norvelcloud.fr"
CLOUD_SERVER = "https://" + CLOUD_HOST
SERVICE = "fr.norvelsuite.desktop"  # the credential store's service name
USER = {"id": "alice@example.test", "password": "alice-pw", "displayName": "Alice Martin",
        "email": "alice@example.test"}

# Generous: a loaded 2-core machine runs several of these at once.
TIMEOUT = 60


# ctest's SKIP_RETURN_CODE for every suite (native/tests/e2e/CMakeLists.txt).
SKIP_STATUS = 77


class Skip(Exception):
    """Raised by a test that cannot run here (skip): reported as skipped, with its reason."""


def skip(reason):
    raise Skip(reason)


def skip_suite(reason):
    """Before run_suite, for a suite that cannot run here at all: says why and exits 77, before
    any peer or the program is started."""
    print("SKIP: " + reason, flush=True)
    sys.exit(SKIP_STATUS)


class TestFailure(AssertionError):
    pass


def check(condition, message):
    if not condition:
        raise TestFailure(message)


def wait_until(until, what, timeout=TIMEOUT, interval=0.1):
    """Polls `until()` until it answers something true, and answers that; a WebDriver error while
    polling (an element not there yet, a page still loading) counts as not yet."""
    deadline = time.monotonic() + timeout
    last = None
    while True:
        try:
            value = until()
            if value:
                return value
        except WebDriverError as error:
            last = error
        if time.monotonic() > deadline:
            raise TestFailure("timed out after %ds waiting for %s%s" % (timeout, what, " (%s)" % last if last else ""))
        time.sleep(interval)


class WebDriverError(Exception):
    def __init__(self, status, error, message):
        super().__init__("%s: %s" % (error, message))
        self.status, self.error = status, error


# The page's own way to reach the shell's command channel: it asks for it with a DOM event.
INVOKE = xvfb.INVOKE

# Elements by role and accessible name, the way the page's tests find them. Explicit roles first,
# then the implicit roles of the elements the kit renders.
BY_ROLE = r"""
const [role, name, all] = arguments;
const implicit = {
  button: 'button, input[type=button], input[type=submit], input[type=reset]',
  link: 'a[href]',
  textbox: 'input:not([type]), input[type=text], input[type=email], input[type=url], input[type=search], input[type=tel], textarea',
  checkbox: 'input[type=checkbox]',
  radio: 'input[type=radio]',
  heading: 'h1, h2, h3, h4, h5, h6',
  img: 'img[alt]',
  dialog: 'dialog',
  list: 'ul, ol',
  listitem: 'li',
  navigation: 'nav',
  // A section is a region only once it is named.
  region: 'section[aria-label], section[aria-labelledby]',
  main: 'main',
  form: 'form',
  status: 'output',
};
const selector = '[role="' + role + '"]' + (implicit[role] ? ', ' + implicit[role] : '');
const text = (el) => (el.textContent || '').replace(/\s+/g, ' ').trim();
const nameOf = (el) => {
  const label = el.getAttribute('aria-label');
  if (label) return label.trim();
  const by = el.getAttribute('aria-labelledby');
  if (by) return by.split(/\s+/).map((id) => text(document.getElementById(id) || document.createElement('i'))).join(' ').trim();
  if (el.labels && el.labels.length) return Array.from(el.labels).map(text).join(' ').trim();
  if (el.tagName === 'IMG') return el.getAttribute('alt') || '';
  if (el.tagName === 'INPUT' && ['button', 'submit', 'reset'].includes(el.type)) return el.value;
  return text(el) || el.getAttribute('title') || el.getAttribute('placeholder') || '';
};
const shown = (el) => !el.closest('[hidden], [aria-hidden="true"]') && el.getClientRects().length > 0;
const found = Array.from(document.querySelectorAll(selector)).filter((el) => {
  if (!shown(el)) return false;
  if (name === null) return true;
  const n = nameOf(el);
  return name.startsWith('~') ? n.includes(name.slice(1)) : n === name;
});
return all ? found : (found[0] || null);
"""

BY_TEXT = r"""
const [wanted, all] = arguments;
const found = [];
const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_ELEMENT);
for (let el = walker.nextNode(); el; el = walker.nextNode()) {
  const own = Array.from(el.childNodes).filter((n) => n.nodeType === 3).map((n) => n.data).join('');
  const t = (el.children.length ? own : el.textContent || '').replace(/\s+/g, ' ').trim();
  if (!t) continue;
  if (wanted.startsWith('~') ? t.includes(wanted.slice(1)) : t === wanted) {
    if (el.getClientRects().length) found.push(el);
  }
}
return all ? found : (found[0] || null);
"""

# The shown form control whose label reads `name` (a leading "~": contains it).
BY_LABEL = r"""
const [name] = arguments;
const text = (el) => (el.textContent || '').replace(/\s+/g, ' ').trim();
const matches = (t) => name.startsWith('~') ? t.includes(name.slice(1)) : t === name;
for (const el of document.querySelectorAll('input, textarea, select, [role=checkbox], [role=switch], [role=combobox]')) {
  if (!el.getClientRects().length) continue;
  const labels = el.labels ? Array.from(el.labels).map(text) : [];
  const aria = el.getAttribute('aria-label');
  if (aria) labels.push(aria.trim());
  const by = el.getAttribute('aria-labelledby');
  if (by) labels.push(by.split(/\s+/).map((id) => text(document.getElementById(id) || document.createElement('i'))).join(' '));
  if (labels.some(matches)) return el;
}
return null;
"""

# Ticked or not, for a native check box as for a kit one.
CHECKED = "const el = arguments[0]; return el.checked === undefined ? el.getAttribute('aria-checked') === 'true' : el.checked;"

# Two animation frames: what was just changed has been drawn.
FRAMES = """
const done = arguments[arguments.length - 1];
requestAnimationFrame(() => requestAnimationFrame(() => done(true)));
"""

ELEMENT_KEY = "element-6066-11e4-a52e-4f735466cecf"


class Element:
    def __init__(self, page, reference):
        self.page, self.id = page, reference[ELEMENT_KEY]

    def _call(self, method, what, body=None):
        return self.page.call(method, "/element/%s/%s" % (self.id, what), body)

    def click(self):
        self._call("POST", "click", {})
        return self

    def type(self, text):
        """Keys as a user types them, at the caret."""
        self._call("POST", "value", {"text": text})
        return self

    def clear(self):
        self._call("POST", "clear", {})
        return self

    @property
    def text(self):
        return self._call("GET", "text")

    def attribute(self, name):
        return self._call("GET", "attribute/" + name)

    @property
    def enabled(self):
        return self._call("GET", "enabled")

    @property
    def selected(self):
        return self._call("GET", "selected")

    def dom_property(self, name):
        return self._call("GET", "property/" + name)


class Page:
    """One WebDriver session: the program started by WebKitWebDriver, its window and its page."""

    def __init__(self, suite, session_id, pid):
        self.suite, self.session, self.pid = suite, session_id, pid

    def call(self, method, path, body=None):
        return self.suite.webdriver(method, "/session/%s%s" % (self.session, path), body)

    def _wrap(self, value):
        if isinstance(value, dict) and ELEMENT_KEY in value:
            return Element(self, value)
        if isinstance(value, list):
            return [self._wrap(v) for v in value]
        return value

    @staticmethod
    def _unwrap(value):
        if isinstance(value, Element):
            return {ELEMENT_KEY: value.id}
        if isinstance(value, (list, tuple)):
            return [Page._unwrap(v) for v in value]
        return value

    def execute(self, script, *args):
        """Runs `script` in the page (its arguments in `arguments`) and answers what it returns."""
        return self._wrap(self.call("POST", "/execute/sync", {"script": script, "args": self._unwrap(args)}))

    def execute_async(self, script, *args):
        """Runs `script`, which calls `arguments[arguments.length - 1]` with its answer."""
        return self._wrap(self.call("POST", "/execute/async", {"script": script, "args": self._unwrap(args)}))

    def invoke(self, command, args=None):
        """A command called from the page through the shell's channel: {"value": …} or {"error": text}."""
        return self.execute_async(INVOKE, command, args or {})

    # Finding. Each answers None (or []) when nothing matches; wait_until polls them.
    def css(self, selector):
        found = self.call("POST", "/elements", {"using": "css selector", "value": selector})
        return Element(self, found[0]) if found else None

    def css_all(self, selector):
        return [Element(self, e) for e in self.call("POST", "/elements", {"using": "css selector", "value": selector})]

    def by_role(self, role, name=None):
        """The first shown element of that role whose accessible name is `name` (exactly, or
        containing it when it starts with "~"); any name when None."""
        return self.execute(BY_ROLE, role, name, False)

    def all_by_role(self, role, name=None):
        return self.execute(BY_ROLE, role, name, True)

    def by_label(self, label):
        """The shown form control labelled `label` (a leading "~": containing it)."""
        return self.execute(BY_LABEL, label)

    def checked(self, element):
        return self.execute(CHECKED, element)

    def by_text(self, text):
        """The first shown element whose own text is `text` (or contains it, with a leading "~")."""
        return self.execute(BY_TEXT, text, False)

    def wait_until(self, until, what, timeout=TIMEOUT):
        return wait_until(until, what, timeout)

    def wait_for_role(self, role, name=None, timeout=TIMEOUT):
        return wait_until(lambda: self.by_role(role, name), "%s %r" % (role, name), timeout)

    def wait_for_text(self, text, timeout=TIMEOUT):
        return wait_until(lambda: self.by_text(text), "the text %r" % text, timeout)

    def frames(self):
        """Waits until what was just changed has been drawn."""
        self.execute_async(FRAMES)

    @property
    def title(self):
        return self.call("GET", "/title")

    @property
    def url(self):
        return self.call("GET", "/url")

    def quit(self):
        """Ends the session; the window's view closes and the program exits. Waits until its
        process is gone, so the next start is not taken for a second instance."""
        if self.session is None:
            return
        try:
            self.suite.webdriver("DELETE", "/session/" + self.session)
        except (OSError, WebDriverError):
            pass
        self.session = None
        if self.pid and not self.suite.wait_gone(self.pid, 30):
            self.suite.terminate(self.pid)
            raise TestFailure("the program did not end with its WebDriver session")


class Suite(xvfb.Session):
    def __init__(self, program, artefacts, screen="1600x1000"):
        super().__init__("norvel-e2e-", screen)
        self.program, self.artefacts = program, artefacts
        # What an earlier run left would pass for this run's pictures.
        shutil.rmtree(artefacts, ignore_errors=True)
        os.makedirs(artefacts)
        self.pages = []
        self.daemons = []  # processes not our children (daemonised): stopped by PID, polled
        self.mail_env = self.path("mail-servers.env")
        self.mail = {}

    # --- start and stop -------------------------------------------------------------------------

    def __enter__(self):
        super().__enter__()
        try:
            self.log = open(os.path.join(self.artefacts, "peers.log"), "w")
            self._certificates()
            self._keyring()
            self._mail()
            self._dav()
            self._cloud()
            self._peers_file()
            self._driver()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, *exc):
        for page in reversed(self.pages):
            try:
                page.quit()
            except TestFailure as error:
                print("NOTE:", error, flush=True)
        if os.path.exists(self.mail_env):
            subprocess.run([os.path.join(ROOT, "tests/servers/mail/mail-servers"), "stop", self.mail_env],
                           env=self.env, stdout=self.log, stderr=self.log)
        for pid in reversed(self.daemons):
            self.terminate(pid)
        return super().__exit__(*exc)

    def _run(self, *command, **options):
        return subprocess.run(command, env=self.env, check=True, stdout=self.log, stderr=self.log, **options)

    def _certificates(self):
        """One throw-away CA for the cloud host and Radicale; the mail servers make their own."""
        d = self.path("tls")
        os.makedirs(d)
        ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes"]
        self._run("openssl", "req", "-x509", *ec, "-days", "2", "-subj", "/CN=NorvelSuite e2e test CA",
                  "-keyout", d + "/ca.key", "-out", d + "/ca.pem")
        self._run("openssl", "req", *ec, "-subj", "/CN=" + CLOUD_HOST, "-keyout", d + "/server.key",
                  "-out", d + "/server.csr")
        with open(d + "/ext.cnf", "w") as f:
            f.write("subjectAltName=DNS:%s,DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n" % CLOUD_HOST)
        self._run("openssl", "x509", "-req", "-in", d + "/server.csr", "-CA", d + "/ca.pem", "-CAkey", d + "/ca.key",
                  "-CAcreateserial", "-days", "2", "-extfile", d + "/ext.cnf", "-out", d + "/server.pem")
        self.ca_file = d + "/ca.pem"

    def _keyring(self, unlock=True):
        # --unlock: the password comes on stdin, the login keyring is created (or read from its
        # file) unlocked; without it every store would wait for a prompt that cannot be shown.
        self.keyring_password = "e2e-keyring-%d" % os.getpid()
        subprocess.run(["gnome-keyring-daemon", "--daemonize", "--components=secrets"] + (["--unlock"] if unlock else []),
                       input=self.keyring_password.encode() if unlock else b"", env=self.env,
                       stdout=subprocess.DEVNULL, stderr=self.log, check=True)
        self.keyring_pid = wait_until(lambda: self._bus_owner_pid("org.freedesktop.secrets"), "the Secret Service", 20)
        self.daemons.append(self.keyring_pid)

    def restart_keyring(self, unlocked):
        """The Secret Service stopped and started again on the keyring file it wrote, as at the
        next login: unlocked with its password, or locked, as after an automatic login. A locked
        keyring shows its unlock prompt (gcr-prompter) on this suite's display."""
        self.terminate(self.keyring_pid)
        self.daemons.remove(self.keyring_pid)
        wait_until(lambda: not self._bus_owner_pid("org.freedesktop.secrets"), "the Secret Service to stop", 20)
        if not unlocked:
            subprocess.run(["dbus-update-activation-environment", "DISPLAY=" + self.env["DISPLAY"]], env=self.env,
                           check=True, stdout=self.log, stderr=self.log)
        self._keyring(unlock=unlocked)
        # This process's own view of the keyring (keyring()) talked to the one that is gone.
        import gi
        gi.require_version("Secret", "1")
        from gi.repository import Secret
        Secret.Service.disconnect()

    def answer_keyring_prompt(self, unlock, shot=None):
        """Waits for the keyring's unlock prompt, then types the keyring's password into it, or
        cancels it. `shot`: a screenshot's name, taken while it shows."""
        def shown():
            prompter = self._bus_owner_pid("org.gnome.keyring.SystemPrompter")
            return prompter and sorted(xvfb.visible(self.env, "--pid", str(prompter)))
        window = wait_until(shown, "the keyring's unlock prompt")[0]
        if shot:
            self.screenshot(shot)
        xvfb.xdotool(self.env, "windowfocus", "--sync", window)
        if unlock:
            xvfb.xdotool(self.env, "type", "--delay", "20", self.keyring_password)
            xvfb.xdotool(self.env, "key", "Return")
        else:
            xvfb.xdotool(self.env, "key", "Escape")
        wait_until(lambda: window not in (shown() or []), "the prompt to close")

    def keyring_prompt_shown(self):
        prompter = self._bus_owner_pid("org.gnome.keyring.SystemPrompter")
        return bool(prompter and xvfb.visible(self.env, "--pid", str(prompter)))

    def _bus_owner_pid(self, name):
        # Asked of this suite's bus, so parallel suites never stop each other's daemon.
        answer = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                 "/org/freedesktop/DBus", "org.freedesktop.DBus.GetConnectionUnixProcessID",
                                 "string:" + name], env=self.env, capture_output=True, text=True)
        for word in answer.stdout.split():
            if word.isdigit():
                return int(word)
        return None

    def _mail(self):
        env = dict(self.env, MAIL_SERVERS_BULK="20")
        subprocess.run([os.path.join(ROOT, "tests/servers/mail/mail-servers"), "start", self.mail_env], env=env,
                       check=True, stdout=self.log, stderr=self.log, stdin=subprocess.DEVNULL)
        with open(self.mail_env) as f:
            self.mail = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)

    def _dav(self):
        d = self.path("radicale")
        os.makedirs(d)
        self._run("htpasswd", "-cbB", "-C", "4", d + "/htpasswd", USER["id"], USER["password"])
        self.dav_port = xvfb.free_port()
        with open(d + "/config", "w") as f:
            f.write("\n".join([
                "[server]", "hosts = 127.0.0.1:%d" % self.dav_port, "ssl = True",
                "certificate = " + self.path("tls/server.pem"), "key = " + self.path("tls/server.key"),
                "[auth]", "type = htpasswd", "htpasswd_filename = " + d + "/htpasswd",
                "htpasswd_encryption = bcrypt", "delay = 0",
                "[storage]", "filesystem_folder = " + d + "/collections",
                "[rights]", "type = owner_only",
                "[logging]", "level = warning", ""]))
        self.start(["/usr/bin/python3", "-m", "radicale", "--config", d + "/config"], stdin=subprocess.DEVNULL,
                   stdout=self.log, stderr=self.log)
        wait_until(lambda: tls_answers(self.dav_port, self.ca_file), "Radicale", 30)

    def _cloud(self):
        self.cloud_process = self.start(
            ["node", os.path.join(HERE, "cloud_host.mjs"), "--cert", self.path("tls/server.pem"),
             "--key", self.path("tls/server.key"), "--users", json.dumps([USER]),
             "--dav", "https://127.0.0.1:%d" % self.dav_port, "--dav-ca", self.ca_file],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self.log, text=True, cwd=ROOT)
        line = self.cloud_process.stdout.readline()
        check(line, "the cloud host did not start (see peers.log)")
        self.cloud_port = json.loads(line)["port"]
        self._cloud_calls = 0

    def _peers_file(self):
        self.peers_file = self.path("peers.json")
        with open(self.peers_file, "w") as f:
            json.dump({
                "cloud": {"host": CLOUD_HOST, "port": self.cloud_port, "ca_file": self.ca_file},
                "mail": {"host": self.mail["MAIL_TEST_HOST"], "imap_port": int(self.mail["MAIL_TEST_IMAPS_PORT"]),
                         "smtp_port": int(self.mail["MAIL_TEST_SUBMISSION_PORT"]),
                         "ca_file": self.mail["MAIL_TEST_CA"]},
            }, f)

    def _driver(self, extra_env=None):
        """WebKitWebDriver, whose environment the program inherits."""
        self.driver_env = dict(extra_env or {})
        self.driver_port = xvfb.free_port()
        if not hasattr(self, "driver_log"):
            self.driver_log = open(os.path.join(self.artefacts, "program.log"), "w")
        self.driver_process = subprocess.Popen(["WebKitWebDriver", "--port=%d" % self.driver_port],
                                               env=dict(self.env, **self.driver_env), stdout=self.driver_log,
                                               stderr=subprocess.STDOUT)
        self.processes.append(self.driver_process)
        wait_until(lambda: self._driver_up(), "WebKitWebDriver", 30)

    def _driver_up(self):
        try:
            self.webdriver("GET", "/status")
            return True
        except OSError:
            return False

    @staticmethod
    def wait_gone(pid, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            try:
                with open("/proc/%d/stat" % pid) as f:
                    if f.read().rsplit(")", 1)[1].split()[0] == "Z":
                        return True
            except OSError:
                return True
            time.sleep(0.05)
        return False

    def terminate(self, pid):
        try:
            os.kill(pid, 15)
        except OSError:
            return
        if not self.wait_gone(pid, 5):
            try:
                os.kill(pid, 9)
            except OSError:
                pass

    # --- the program ----------------------------------------------------------------------------

    def webdriver(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request("http://127.0.0.1:%d%s" % (self.driver_port, path), data=data,
                                         method=method, headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=120) as answer:
                return json.loads(answer.read() or b"null").get("value")
        except urllib.error.HTTPError as failure:
            try:
                value = json.loads(failure.read()).get("value", {})
            except ValueError:
                value = {}
            raise WebDriverError(failure.code, value.get("error", "unknown error"), value.get("message", "")) from None

    def start_program(self, *arguments, env=None):
        """Starts the test build through WebKitWebDriver and answers its page once loaded. `env`:
        variables the program runs with (GTK_THEME=Adwaita:dark for a desktop in dark mode)."""
        if dict(env or {}) != self.driver_env:
            # The program takes the driver's environment: another one needs another driver.
            check(not [p for p in self.pages if p.session], "the program still runs under the other environment")
            self.processes.remove(self.driver_process)
            xvfb.stop(self.driver_process)
            self._driver(env)
        before = set(self._program_pids())
        capabilities = {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": self.program,
                                         "args": ["--automation", "--peers", self.peers_file, *arguments]},
            # The default 30 s for a script is short for a loaded machine.
            "timeouts": {"script": TIMEOUT * 1000 * 2, "pageLoad": TIMEOUT * 1000 * 2}}}}
        session_id = self.webdriver("POST", "/session", capabilities)["sessionId"]
        started = set(self._program_pids()) - before
        page = Page(self, session_id, min(started) if started else None)
        self.pages.append(page)
        wait_until(lambda: page.execute("return document.readyState === 'complete'"), "the page to load")
        return page

    def _program_pids(self):
        """The program processes WebKitWebDriver started (its children running the test build)."""
        pids = []
        task_dir = "/proc/%d/task" % self.driver_process.pid
        try:
            for task in os.listdir(task_dir):
                with open("%s/%s/children" % (task_dir, task)) as f:
                    pids += [int(p) for p in f.read().split()]
        except OSError:
            return []
        mine = []
        for pid in pids:
            # Its command line, not /proc/PID/exe: the program is not dumpable, so another process
            # of the same user cannot read its exe link.
            try:
                with open("/proc/%d/cmdline" % pid, "rb") as f:
                    first = f.read().split(b"\0", 1)[0].decode()
                if first and os.path.realpath(first) == os.path.realpath(self.program):
                    mine.append(pid)
            except OSError:
                pass
        return mine

    # --- looking at the results -----------------------------------------------------------------

    def screenshot(self, name, page=None):
        """The whole X screen as a user would see it (the real window, its fonts), once the page
        has drawn its last change and the picture has held still for a second (a loaded machine
        paints seconds behind the page). Answers the file's path."""
        if page is not None:
            page.frames()
        path = os.path.join(self.artefacts, name + ".png")
        deadline, last, still_since = time.monotonic() + 20, None, None
        while True:
            picture = self._capture()
            pixels, row = picture.get_pixels(), picture.get_rowstride()
            now = time.monotonic()
            # A blinking caret or a spinner changes a few rows for ever; a paint changes many.
            if last is None:
                changed = picture.get_height()
            elif pixels == last:
                changed = 0
            else:
                changed = sum(pixels[i:i + row] != last[i:i + row] for i in range(0, len(pixels), row))
            last = pixels
            if changed > 40:
                still_since = now
            elif now - still_since >= 1 or now > deadline:
                break
            time.sleep(0.1)
        picture.savev(path, "png", ["compression"], ["1"])
        return path

    def _capture(self):
        """The screen's pixels, read by this process over its own connection to the suite's X
        server: a capture costs a few hundredths of a second, where a program started for each
        one (ImageMagick's import) cost ten times more, tens of times per screenshot."""
        if getattr(self, "_root_window", None) is None:
            import gi
            gi.require_version("Gdk", "3.0")
            from gi.repository import Gdk
            display = Gdk.Display.open(self.env["DISPLAY"])
            check(display is not None, "cannot read the X screen %s" % self.env["DISPLAY"])
            self._gdk = Gdk
            self._root_window = display.get_default_screen().get_root_window()
        root = self._root_window
        return self._gdk.pixbuf_get_from_window(root, 0, 0, root.get_width(), root.get_height())

    def keyring(self):
        """Entry name -> secret of every item the program stored, read from the keyring directly."""
        import gi
        gi.require_version("Secret", "1")
        from gi.repository import Secret
        service = Secret.Service.get_sync(Secret.ServiceFlags.OPEN_SESSION, None)
        flags = Secret.SearchFlags.ALL | Secret.SearchFlags.UNLOCK | Secret.SearchFlags.LOAD_SECRETS
        entries = {}
        for item in service.search_sync(None, {"service": SERVICE}, flags, None):
            secret = item.get_secret()
            entries[item.get_attributes().get("entry", "")] = secret.get_text() if secret else None
        return entries

    def cloud(self, op, *args):
        """The cloud server's own test controls: seed(user, path, {content|size|folder…}), find,
        trash(user, path), requests(), clearRequests(), failNext({method, path, status|delayMs|hangUp, times})."""
        self._cloud_calls += 1
        self.cloud_process.stdin.write(json.dumps({"id": self._cloud_calls, "op": op, "args": list(args)}) + "\n")
        self.cloud_process.stdin.flush()
        answer = json.loads(self.cloud_process.stdout.readline())
        if not answer["ok"]:
            raise TestFailure("cloud %s: %s" % (op, answer["error"]))
        return answer["value"]


def tls_answers(port, ca_file):
    """A TLS handshake completes on that loopback port (a bare connect would leave the server a
    failed handshake to log)."""
    import socket
    import ssl
    context = ssl.create_default_context(cafile=ca_file)
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=2) as raw:
            with context.wrap_socket(raw, server_hostname="localhost"):
                return True
    except OSError:
        return False


def bytes_content(data):
    """A seed's binary content for Suite.cloud("seed", …)."""
    return {"base64": base64.b64encode(data).decode()}


# --- the session, as a user goes through it -------------------------------------------------------

SIGN_IN_BUTTON = "Se connecter"
REMEMBER = "Rester connecté sur cet appareil"


def on_sign_in_screen(page):
    return page.by_role("button", SIGN_IN_BUTTON) is not None


def sign_in(page, remember=True, user=USER, password=None):
    """Fills the sign-in screen (the default server, the address, the password, the box as asked)
    and waits until the application replaces it; an error shown instead fails the test."""
    address = page.wait_for_role("textbox", "Adresse")
    address.clear().type(user["id"])
    page.by_label("Mot de passe").clear().type(user["password"] if password is None else password)
    box = page.by_label(REMEMBER)
    check(box is not None, "no box %r" % REMEMBER)
    if page.checked(box) != remember:
        box.click()
    check(page.checked(box) == remember, "the box %r did not change" % REMEMBER)
    page.by_role("button", SIGN_IN_BUTTON).click()

    def settled():
        alert = page.by_role("alert")
        if alert is not None:
            raise TestFailure("the sign-in screen says %r" % alert.text)
        return in_application(page)
    wait_until(settled, "the application after the sign-in")


def in_application(page):
    """The application's frame is shown (its main navigation)."""
    return page.by_role("navigation", "Navigation principale") is not None


def sign_out(page, user=USER):
    """Signs out through the account menu of the frame and waits for the sign-in screen."""
    page.wait_for_role("button", "~" + user["displayName"]).click()
    page.wait_for_role("menuitem", "~Se déconnecter").click()
    wait_until(lambda: on_sign_in_screen(page), "the sign-in screen after the sign-out")


def run_suite(tests, screen="1600x1000"):
    """Runs each test(suite) in order against one set of peers; exits 1 when any failed, else 77
    (skipped) when any could not run here, so that ctest never counts a skip as a pass. `screen`:
    the X screen's size in physical pixels (a window at double scale needs twice the room)."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True, help="the test build (norvelsuite-e2e)")
    parser.add_argument("--artefacts", required=True, help="where screenshots and logs go")
    options = parser.parse_args()
    failed, skipped = [], []
    # While working on one test: NORVEL_E2E_ONLY=name[,name] runs those alone (never under ctest).
    only = [n for n in os.environ.get("NORVEL_E2E_ONLY", "").split(",") if n]
    if only:
        tests = [t for t in tests if t.__name__ in only]
    with Suite(os.path.abspath(options.program), options.artefacts, screen) as suite:
        for test in tests:
            name = test.__name__
            started = time.monotonic()
            try:
                test(suite)
                print("ok    %s (%.1f s)" % (name, time.monotonic() - started), flush=True)
            except Skip as why:
                skipped.append(name)
                print("SKIP: %s: %s" % (name, why), flush=True)
            except Exception as error:  # noqa: BLE001: every failure is reported, the next test runs
                failed.append(name)
                print("FAIL  %s: %s" % (name, error), flush=True)
                if not isinstance(error, TestFailure):
                    traceback.print_exc()
                try:
                    print("      screen:", suite.screenshot("FAIL-" + name), flush=True)
                except (OSError, subprocess.CalledProcessError):
                    pass
            finally:
                # Each test starts the program it needs; whatever it left running ends here.
                for page in list(suite.pages):
                    try:
                        page.quit()
                    except TestFailure as error:
                        print("NOTE: after %s: %s" % (name, error), flush=True)
                suite.pages.clear()
    print("%d of %d passed%s; artefacts in %s" % (
        len(tests) - len(failed) - len(skipped), len(tests), ", %d skipped" % len(skipped) if skipped else "",
        options.artefacts), flush=True)
    sys.exit(1 if failed else SKIP_STATUS if skipped else 0)


# --- steps the suites share -----------------------------------------------------------------------

ENTER, ESCAPE, CONTROL = "\ue007", "\ue00c", "\ue009"

# A value set as a user's typing would leave it, for the fields WebDriver cannot type into
# (date, time and select): through the element's own setter, then the events React listens to.
SET_VALUE = """
const [el, value] = arguments;
const proto = el instanceof HTMLSelectElement ? HTMLSelectElement.prototype
  : el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, value);
el.dispatchEvent(new Event('input', { bubbles: true }));
el.dispatchEvent(new Event('change', { bubbles: true }));
"""


def set_value(page, element, value):
    page.execute(SET_VALUE, element, value)


def press(page, *keys):
    """Keys pressed together, then released, as WebDriver actions (the modifier first)."""
    down = [{"type": "keyDown", "value": k} for k in keys]
    up = [{"type": "keyUp", "value": k} for k in reversed(keys)]
    page.call("POST", "/actions", {"actions": [{"type": "key", "id": "clavier", "actions": down + up}]})


PALETTE = "Recherche et commandes"


def open_palette(page):
    """Ctrl+K as a user presses it, and the palette it opens. The frame listens for its keys once
    the first module has mounted, which a loaded machine does well after the navigation shows:
    while no palette comes, the keys are pressed again."""
    for _ in range(4):
        press(page, CONTROL, "k")
        try:
            return page.wait_for_role("dialog", PALETTE, 15)
        except TestFailure:
            pass
    return page.wait_for_role("dialog", PALETTE)


def type_at_caret(page, text):
    """Keys to the focused field where its caret is (send-keys would move the caret to the end)."""
    keys = [a for ch in text for a in ({"type": "keyDown", "value": ch}, {"type": "keyUp", "value": ch})]
    page.call("POST", "/actions", {"actions": [{"type": "key", "id": "clavier", "actions": keys}]})


# The main navigation's button for a module: the one named so, else the first whose name holds it
# (a counter beside the name).
MODULE_BUTTON = r"""
const [nav, module] = arguments;
const name = (b) => (b.getAttribute('aria-label') || b.textContent || '').replace(/\s+/g, ' ').trim();
const shown = Array.from(nav.querySelectorAll('button, [role="button"]')).filter((b) => b.getClientRects().length);
return shown.find((b) => name(b) === module) || shown.find((b) => name(b).includes(module)) || null;
"""


def add_mailbox(page, account):
    """Opens Mail from the sidebar and adds the account's mailbox through its dialog."""
    page.execute("""const nav = [...document.querySelectorAll('nav')].find((n) => n.getAttribute('aria-label') === 'Navigation principale');
      [...nav.querySelectorAll('button')].find((b) => (b.textContent || '').trim().startsWith('Mail')).click();""")
    page.wait_for_role("button", "Ajouter une boîte").click()
    page.wait_for_role("dialog", "Ajouter une boîte de messagerie")
    page.by_label("Adresse").type(account["id"])
    page.by_label("Mot de passe").type(account["password"] + "\ue007")  # Enter submits
    page.wait_for_text("Boîte ajoutée")


def go(page, module):
    """Opens a module from the sidebar."""
    nav = page.wait_for_role("navigation", "Navigation principale")
    page.wait_until(lambda: page.execute(MODULE_BUTTON, nav, module), "the module %r" % module).click()


def signed_in(suite, env=None, *, remember=True, user=USER):
    """The program showing the frame as `user`: signed in at the first start, resumed at the later
    ones. Where the default user was kept signed in by an earlier test, `user` replaces them."""
    page = suite.start_program(env=env)

    def ready():
        if on_sign_in_screen(page):
            sign_in(page, remember=remember, user=user)
        return in_application(page)
    wait_until(ready, "the application")
    if user is not USER:
        shown = wait_until(lambda: (page.by_role("button", "~" + user["displayName"]) and "asked")
                           or (page.by_role("button", "~" + USER["displayName"]) and "default"), "the account menu")
        if shown == "default":
            sign_out(page, USER)
            wait_until(ready, "the application as " + user["id"])
    return page


class aside:
    """Time the test spends on its own (typing into a native dialog as its user would, reading the
    peers to check a result): a benchmark of the whole program leaves it out of the program's."""
    seconds = 0.0

    def __enter__(self):
        self.began = time.monotonic()
        return self

    def __exit__(self, *_):
        aside.seconds += time.monotonic() - self.began


def windows(suite, page):
    """The program's shown X windows (the main one and any dialog)."""
    return xvfb.visible(suite.env, "--pid", str(page.pid), "")


def geometry(suite, page):
    """The main window's place and size as the X server has them: (window, (x, y), (width, height)).
    Among the program's shown X windows is one as large as the screen that is not the main one:
    the main one is the largest of the others."""
    found = []
    for window in windows(suite, page):
        text = xvfb.xdotool(suite.env, "getwindowgeometry", window)
        place = tuple(int(n) for n in text.split("Position:")[1].split()[0].split(","))
        size = tuple(int(n) for n in text.split("Geometry:")[1].split()[0].split("x"))
        found.append((window, place, size))
    screen = tuple(int(n) for n in xvfb.xdotool(suite.env, "getdisplaygeometry").split())
    found = [f for f in found if f[2] != screen] or found
    return max(found, key=lambda f: f[2][0] * f[2][1])


def set_theme(page, dark, owner):
    """Through the account menu (the button that names `owner`), as a user switches it."""
    if page.execute("return document.documentElement.classList.contains('dark')") == dark:
        return
    page.wait_for_role("button", "~" + owner).click()
    page.wait_for_role("menuitem", "~" + ("Thème sombre" if dark else "Thème clair")).click()
    wait_until(lambda: page.execute("return document.documentElement.classList.contains('dark')") == dark,
               "the %s theme" % ("dark" if dark else "light"))


def answer_dialog(suite, page, before, keys, again=None, what="the native dialog"):
    """Waits for the native dialog a click opened (a window not in `before`), then types `keys`
    into it (type:… or a key name). A loaded machine maps a dialog well before it takes keys and
    drops keys sent too early: while the dialog stays up, the whole sequence is sent again, or
    `again` where the first keys can leave it up on purpose (a folder typed whole opens in a
    folder dialog: Return then chooses the folder shown)."""
    window = sorted(wait_until(lambda: windows(suite, page) - before, what, 60))[0]
    for attempt in range(4):
        with aside():
            time.sleep(0.8 + 2 * attempt)
        if window not in windows(suite, page):
            break
        with aside():
            xvfb.xdotool(suite.env, "windowfocus", "--sync", window)
            for key in (keys if attempt == 0 or again is None else again):
                if key.startswith("type:"):
                    xvfb.xdotool(suite.env, "type", "--delay", "25", key[5:])
                else:
                    xvfb.xdotool(suite.env, "key", key)
                time.sleep(0.4)
        if wait_gone_window(suite, page, window, 10):
            break
    wait_until(lambda: window not in windows(suite, page), what + " to close", 30)


def wait_gone_window(suite, page, window, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if window not in windows(suite, page):
            return True
        time.sleep(0.2)
    return False


def click_later(page, element):
    """Clicks once this WebDriver call has returned: for a click that closes (or hides) the window,
    where a driver click would wait for a window that is gone."""
    page.execute("const el = arguments[0]; setTimeout(() => el.click(), 200); return true", element)


class TrayHost:
    """A fake desktop tray (StatusNotifierWatcher) answering from its own thread, since the suite's
    WebDriver calls block. Once it owns its name it stays for the suite."""

    def __init__(self):
        import threading
        self.ready = threading.Event()
        self.watcher = None
        threading.Thread(target=self._run, daemon=True).start()
        check(self.ready.wait(10), "the fake tray host did not start")
        wait_until(lambda: self.watcher.owned, "the tray host's name", 10)

    def _run(self):
        from gi.repository import Gio, GLib
        from window_session import FakeWatcher
        context = GLib.MainContext.new()
        context.push_thread_default()
        address = Gio.dbus_address_get_for_bus_sync(Gio.BusType.SESSION, None)
        self.bus = Gio.DBusConnection.new_for_address_sync(
            address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None, None)
        self.watcher = FakeWatcher(self.bus)
        self.ready.set()
        GLib.MainLoop.new(context, False).run()

    def click(self, label):
        """Clicks the item's menu entry `label`, as the desktop's tray does."""
        from gi.repository import GLib
        from window_session import menu_item_id
        name, path = self.watcher.items[-1]
        menu = self.bus.call_sync(name, path, "org.freedesktop.DBus.Properties", "Get",
                                  GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", "Menu")),
                                  None, 0, 5000, None).unpack()[0]
        item = menu_item_id(self.bus, name, menu, label)
        self.bus.call_sync(name, menu, "com.canonical.dbusmenu", "Event",
                           GLib.Variant("(isvu)", (item, "clicked", GLib.Variant("i", 0), 0)), None, 0, 5000, None)


# Where the focus is: the element's name, whether it is a listing's entry and whether its ring
# shows; null on the page's body or on an element gone from the page.
FOCUS_NOW = r"""const el = document.activeElement;
if (!el || el === document.body || !el.isConnected) return null;
return { name: (el.getAttribute('aria-label') || el.textContent || '').replace(/\s+/g, ' ').trim(),
         row: el.hasAttribute('data-entree'), ring: el.matches(':focus-visible') };"""


def focus_after(page, what, wanted, may_be_lost=False):
    """Waits for the focus, after `what` done from the keyboard, to settle where `wanted` (a test of
    FOCUS_NOW's answer) says, its ring shown. It fails as soon as the focus is on the page's body,
    unless `may_be_lost` (nothing on screen can hold it until the screen has read again)."""
    def settled():
        now = page.execute(FOCUS_NOW)
        check(now is not None or may_be_lost, "after %s the focus fell to the page" % what)
        return now if now is not None and wanted(now) else None
    now = wait_until(settled, "the focus after %s (it is on %r)" % (what, page.execute(FOCUS_NOW)))
    check(now["ring"], "after %s the focus on %r shows no ring" % (what, now["name"]))


def recording_browser(suite):
    """The desktop's https handler: a script that appends each address to a file."""
    record = suite.path("opened.txt")
    script = suite.path("navigateur")
    with open(script, "w") as f:
        f.write("#!/bin/sh\nprintf '%%s\\n' \"$1\" >> %s\n" % record)
    os.chmod(script, 0o755)
    applications = os.path.join(suite.home, "data", "applications")
    os.makedirs(applications, exist_ok=True)
    with open(os.path.join(applications, "navigateur-test.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Navigateur de test\nExec=%s %%u\n"
                "MimeType=x-scheme-handler/https;x-scheme-handler/http;\nNoDisplay=true\n" % script)
    with open(os.path.join(suite.home, "config", "mimeapps.list"), "w") as f:
        f.write("[Default Applications]\nx-scheme-handler/https=navigateur-test.desktop\n"
                "x-scheme-handler/http=navigateur-test.desktop\n")
    return record


def opened(record):
    """The addresses the recording browser was handed, in order."""
    try:
        with open(record) as f:
            return [line.strip() for line in f if line.strip()]
    except FileNotFoundError:
        return []


def alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


# --- the peers, as other programs see them ---------------------------------------------------------

CALENDARS = "/remote.php/dav/calendars/%s/" % USER["id"]
AGENDA = CALENDARS + "personnel/"
TASK_LIST = CALENDARS + "taches/"
BOOK = "/remote.php/dav/addressbooks/users/%s/contacts/" % USER["id"]


def dav(suite, method, path, body=None, headers=None, user=USER):
    """A request to the cloud host as another DAV client sends it: (status, headers, text)."""
    import http.client
    import ssl
    context = ssl.create_default_context(cafile=suite.ca_file)
    connection = http.client.HTTPSConnection("127.0.0.1", suite.cloud_port, context=context, timeout=30)
    auth = "Basic " + base64.b64encode(("%s:%s" % (user["id"], user["password"])).encode()).decode()
    try:
        connection.request(method, path, body=body.encode() if isinstance(body, str) else body,
                           # Marked as the test's own: a benchmark's count of the server's time leaves it out.
                           headers=dict({"Host": CLOUD_HOST, "Authorization": auth, "X-Norvel-Test": "1"}, **(headers or {})))
        answer = connection.getresponse()
        return answer.status, dict(answer.getheaders()), answer.read().decode("utf-8", "replace")
    finally:
        connection.close()


def dav_objects(suite, collection):
    """Every object of a collection: href -> (etag, unfolded text)."""
    import re
    status, _, listing = dav(suite, "PROPFIND", collection, '<?xml version="1.0"?><d:propfind xmlns:d="DAV:">'
                             '<d:prop><d:getetag/></d:prop></d:propfind>', {"Depth": "1", "Content-Type": "application/xml"})
    check(status == 207, "PROPFIND %s answered %d" % (collection, status))
    found = {}
    for href in re.findall(r"<(?:\w+:)?href>([^<]+\.(?:ics|vcf))</(?:\w+:)?href>", listing):
        status, headers, text = dav(suite, "GET", href)
        check(status == 200, "GET %s answered %d" % (href, status))
        found[href] = (headers.get("ETag") or headers.get("etag"), re.sub(r"\r?\n[ \t]", "", text))
    return found


def dav_object_with(suite, collection, needle):
    """The one object holding `needle`: a text, or a compiled pattern: (href, etag, text)."""
    def holds(text):
        return needle.search(text) if hasattr(needle, "search") else needle in text
    hits = [(href, etag, text) for href, (etag, text) in dav_objects(suite, collection).items() if holds(text)]
    check(len(hits) == 1, "%d objects of %s hold %r" % (len(hits), collection, needle))
    return hits[0]


def make_dav_collections(suite):
    """The calendar, the task list and the address book a new account finds on its server."""
    def mkcalendar(path, name, component):
        body = ('<?xml version="1.0" encoding="utf-8"?><C:mkcalendar xmlns:D="DAV:" xmlns:C="urn:ietf:params:xml:ns:caldav">'
                '<D:set><D:prop><D:displayname>%s</D:displayname><C:supported-calendar-component-set>'
                '<C:comp name="%s"/></C:supported-calendar-component-set></D:prop></D:set></C:mkcalendar>' % (name, component))
        status, _, text = dav(suite, "MKCALENDAR", path, body, {"Content-Type": "application/xml"})
        check(status == 201, "MKCALENDAR %s answered %d %s" % (path, status, text))
    mkcalendar(AGENDA, "Personnel", "VEVENT")
    mkcalendar(TASK_LIST, "Mes tâches", "VTODO")
    body = ('<?xml version="1.0" encoding="utf-8"?><D:mkcol xmlns:D="DAV:" xmlns:CR="urn:ietf:params:xml:ns:carddav">'
            '<D:set><D:prop><D:resourcetype><D:collection/><CR:addressbook/></D:resourcetype>'
            '<D:displayname>Contacts</D:displayname></D:prop></D:set></D:mkcol>')
    status, _, text = dav(suite, "MKCOL", BOOK, body, {"Content-Type": "application/xml"})
    check(status == 201, "MKCOL %s answered %d %s" % (BOOK, status, text))


def imap(suite, user):
    """An imaplib session, for writes (APPEND, CREATE): it lumps together every untagged response
    of a kind, another client's included, so results are read with imap_messages."""
    import imaplib
    import ssl
    context = ssl.create_default_context(cafile=suite.mail["MAIL_TEST_CA"])
    box = imaplib.IMAP4_SSL(suite.mail["MAIL_TEST_HOST"], int(suite.mail["MAIL_TEST_IMAPS_PORT"]), ssl_context=context)
    box.login(user["id"], user["password"])
    return box


def base64_lines(data):
    """`data` as a MIME part's base64 body: lines of 76 characters."""
    return base64.encodebytes(data).decode().rstrip("\n")


def imap_append(suite, user, folder, raw):
    box = imap(suite, user)
    try:
        check(box.append(folder, None, None, raw.replace(b"\n", b"\r\n"))[0] == "OK", "APPEND refused")
    finally:
        box.logout()


def imap_messages(suite, user, folder, subject_word):
    """The parsed messages of that folder whose subject holds the word, each with its flags (a
    list), read as the program reads a server's answers (imap_reader): the program may change
    flags in the same mailbox meanwhile, and the server then adds their FETCH responses."""
    import email
    import email.policy
    box = imap_reader.Mailbox.connect(suite.mail["MAIL_TEST_HOST"], int(suite.mail["MAIL_TEST_IMAPS_PORT"]),
                                      suite.mail["MAIL_TEST_CA"], user["id"], user["password"])
    try:
        box.select(folder)
        found = []
        for uid in box.uid_search("SUBJECT", '"%s"' % subject_word):
            fetched = box.uid_fetch(uid, "(FLAGS BODY.PEEK[])")
            check(isinstance(fetched.get("BODY[]"), bytes), "UID FETCH %d in %s answered no body: %r" % (uid, folder, fetched))
            found.append((email.message_from_bytes(fetched["BODY[]"], policy=email.policy.default), fetched.get("FLAGS") or []))
        return found
    finally:
        box.logout()


# --- the accessibility audit ----------------------------------------------------------------------

# The rules an audit fails on: text contrast, grids and lists whose parts are where their roles
# need them, attributes their roles allow, names that hold their visible text, one landmark of each kind.
AUDIT_RULES = ["color-contrast", "aria-required-parent", "aria-required-children", "aria-allowed-attr",
               "label-content-name-mismatch", "landmark-unique", "heading-order", "region"]
# Shown dimmed on purpose (an event already over): held to the large-text ratio, not the body text's.
DIMMED = "[data-ended]"
_AXE = []

AUDIT = r"""
const [rules, dimmed] = arguments;
const done = arguments[arguments.length - 1];
const only = (values) => ({ runOnly: { type: 'rule', values }, resultTypes: ['violations'] });
const found = (results) => results.violations.flatMap((v) => v.nodes.map((n) => ({
  rule: v.id, target: n.target.join(' '), html: n.html.slice(0, 160),
  why: (n.any.concat(n.all, n.none).map((c) => c.message).join('; ')).slice(0, 300) })));
// No list of rules: every rule axe runs by default, and the experimental name check beside them.
const options = rules === null
  ? { rules: { 'label-content-name-mismatch': { enabled: true } }, resultTypes: ['violations'] }
  : only(rules);
(async () => {
  const problems = found(await axe.run({ exclude: [[dimmed]] }, options));
  if (document.querySelector(dimmed)) {
    axe.configure({ checks: [{ id: 'color-contrast', options: { contrastRatio: { normal: { expected: 3 }, large: { expected: 3 } } } }] });
    try {
      problems.push(...found(await axe.run({ include: [[dimmed]] }, only(['color-contrast']))));
    } finally {
      axe.reset();
    }
  }
  done({ problems });
})().catch((error) => done({ error: String(error && error.stack || error) }));
"""


def audit(page, name, whole=False):
    """The audit's findings on what the window shows now: a list of texts, empty when it passes.
    axe-core (the npm test dependency) is put into the page at the first call. `whole`: every rule
    of axe's, not only AUDIT_RULES."""
    if not _AXE:
        with open(os.path.join(ROOT, "node_modules", "axe-core", "axe.min.js")) as f:
            _AXE.append(f.read())
    if not page.execute("return typeof globalThis.axe === 'object'"):
        page.execute(_AXE[0] + "\nreturn true;")
    page.frames()
    answer = page.execute_async(AUDIT, None if whole else AUDIT_RULES, DIMMED)
    check("error" not in answer, "the audit of %s failed: %s" % (name, answer.get("error")))
    return ["%s: %s %s — %s (%s)" % (name, p["rule"], p["target"], p["why"], p["html"]) for p in answer["problems"]]
