#!/usr/bin/python3
"""How many copies of the account's credential the running program keeps in its memory: the
program's own process, its web process and its network process, read through /proc/PID/maps and
/proc/PID/mem after a session of cloud, calendar and mail work, for the Basic credential (Base64 of
login and password), the plain password and the SMTP AUTH PLAIN token, in their byte and UTF-16
forms.

The program is not dumpable, so another process of its user may not read its memory: the reading
needs CAP_SYS_PTRACE (root on the test machines). Without it the suite says so and is skipped,
before it starts anything."""
import base64
import os
import struct
import sys
import time

from harness import USER, check, go, run_suite, signed_in, skip, skip_suite, wait_until
import session as xvfb

BASIC = base64.b64encode(("%s:%s" % (USER["id"], USER["password"])).encode())
PLAIN = base64.b64encode(("\0%s\0%s" % (USER["id"], USER["password"])).encode())
PASSWORD = USER["password"].encode()
NEEDLES = {
    "basic": BASIC,
    "basic-utf16": BASIC.decode().encode("utf-16-le"),
    "password": PASSWORD,
    "password-utf16": PASSWORD.decode().encode("utf-16-le"),
    "auth-plain": PLAIN,
}
PAGE = os.sysconf("SC_PAGE_SIZE")
# Mappings read whole up to this size; larger ones (the engine's reservations of tens of GiB) only
# where their pages are in memory.
WHOLE = 64 << 20
SKIPPED = ("[vvar]", "[vsyscall]", "[vvar_vclock]")


def mappings(pid):
    """(start, end, name, resident bytes) of each mapping that can hold what the process wrote:
    readable, and writable or not backed by a file (a library's code and read-only data cannot)."""
    out, cur = [], None
    with open("/proc/%d/smaps" % pid) as f:
        for line in f:
            head = line.split(None, 1)[0]
            if "-" in head and not head.endswith(":"):
                fields = line.split()
                start, end = (int(x, 16) for x in fields[0].split("-"))
                name = fields[5] if len(fields) > 5 else ""
                perms = fields[1]
                wanted = perms[0] == "r" and name not in SKIPPED and (perms[1] == "w" or not name.startswith("/"))
                cur = [start, end, name, 0] if wanted else None
                if cur:
                    out.append(cur)
            elif head == "Rss:" and cur is not None:
                cur[3] = int(line.split()[1]) * 1024
    return [tuple(m) for m in out if m[3] > 0]


def present(pagemap, start, end):
    """Runs (start, end) of the pages of [start, end) that are in memory or swapped out."""
    runs, run_start = [], None
    step = 1 << 16  # entries read at once
    page = start // PAGE
    last = end // PAGE
    zero_block = bytes(8 * 512)
    while page < last:
        n = min(step, last - page)
        pagemap.seek(page * 8)
        data = pagemap.read(n * 8)
        for b in range(0, len(data), len(zero_block)):
            block = data[b:b + len(zero_block)]
            base = page + b // 8
            if block == zero_block[:len(block)]:
                if run_start is not None:
                    runs.append((run_start * PAGE, base * PAGE)); run_start = None
                continue
            for i, (entry,) in enumerate(struct.iter_unpack("<Q", block)):
                if entry >> 62:
                    if run_start is None:
                        run_start = base + i
                elif run_start is not None:
                    runs.append((run_start * PAGE, (base + i) * PAGE)); run_start = None
        page += n
    if run_start is not None:
        runs.append((run_start * PAGE, last * PAGE))
    return runs


def occurrences(pid, needles=NEEDLES):
    """Each needle's count over those mappings, and the bytes read."""
    counts = dict.fromkeys(needles, 0)
    overlap = max(len(n) for n in needles.values()) - 1
    scanned = 0
    with open("/proc/%d/mem" % pid, "rb", 0) as mem, open("/proc/%d/pagemap" % pid, "rb", 0) as pagemap:
        for start, end, name, rss in mappings(pid):
            runs = [(start, end)] if end - start <= WHOLE else present(pagemap, start, end)
            for a, b in runs:
                # A hit across two reads is found in the carried tail; one wholly inside the tail
                # was counted with the read before.
                tail = b""
                while a < b:
                    try:
                        mem.seek(a)
                        data = mem.read(min(WHOLE, b - a))
                    except (OSError, ValueError):
                        break
                    if not data:
                        break
                    scanned += len(data)
                    window = tail + data
                    for k, needle in needles.items():
                        counts[k] += window.count(needle) - tail.count(needle)
                    tail = window[-overlap:]
                    a += len(data)
    return counts, scanned


def processes(page):
    """The program's process and the WebKit processes it started, by role."""
    found = {"program": page.pid}
    for pid in xvfb.descendants(page.pid):
        try:
            comm = open("/proc/%d/comm" % pid).read().strip()
        except OSError:
            continue
        if comm.startswith("WebKitWebProces"):
            found["web"] = pid
        elif comm.startswith("WebKitNetworkP"):
            found["network"] = pid
    return found


def undumpable_readable():
    """Whether this process may read the memory of a process that is not dumpable, as the program
    is: tried on a child that makes itself so."""
    import subprocess
    child = subprocess.Popen([sys.executable, "-c", "import ctypes, sys; ctypes.CDLL(None).prctl(4, 0, 0, 0, 0); "
                              "print(flush=True); sys.stdin.read()"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    try:
        child.stdout.readline()
        return readable(child.pid)
    finally:
        child.stdin.close()
        child.wait()


def readable(pid):
    try:
        with open("/proc/%d/mem" % pid, "rb", 0) as mem:
            with open("/proc/%d/maps" % pid) as maps:
                start = int(maps.readline().split("-")[0], 16)
            mem.seek(start)
            mem.read(1)
        return True
    except OSError:
        return False


def work(suite, page):
    """Cloud, calendar and mail work, as a user's first minutes after a start."""
    go(page, "Cloud")
    page.wait_for_text("Chantier")
    go(page, "Agenda")
    page.wait_for_role("button", "Nouvel événement")
    go(page, "Contacts")
    go(page, "Mail")
    page.wait_for_role("navigation", "Dossiers")
    page.wait_for_role("button", "~Bob Martin").click()
    page.wait_for_role("heading", "Mémoire %s" % TOKEN)
    # A send as the message window makes it, with its Sent copy: SMTP AUTH, then IMAP LOGIN.
    sent = page.invoke("mail_send", {"username": USER["id"], "to": [{"email": USER["id"]}], "cc": [], "bcc": [],
                                     "subject": "Copie %s" % TOKEN, "bodyText": "Bonjour", "attachments": [],
                                     "sentFolder": "Sent"})
    check("error" not in sent, "the message was not sent: %r" % (sent,))


TOKEN = "m%x" % int(time.time() * 1000)


def seed(suite):
    from harness import imap_append, make_dav_collections
    imap_append(suite, USER, "INBOX", (
        "From: Bob Martin <bob@example.test>\nTo: alice@example.test\nSubject: Mémoire %s\n"
        "Date: Mon, 14 Dec 2026 09:00:00 +0100\nMessage-ID: <memoire.%s@example.test>\nMIME-Version: 1.0\n"
        "Content-Type: text/plain; charset=utf-8\n\nBonjour Alice.\n" % (TOKEN, TOKEN)).encode())
    make_dav_collections(suite)
    suite.cloud("seed", USER["id"], "Chantier/Plan.txt", {"content": "Plan du chantier\n"})


def report(when, page):
    counts = {}
    for role, pid in sorted(processes(page).items()):
        counts[role], scanned = occurrences(pid)
        print("COPIES %s %s (%d MB read): %s" % (when, role, scanned >> 20,
                                                 " ".join("%s=%d" % kv for kv in counts[role].items())), flush=True)
    return counts


def after_sign_in(suite):
    seed(suite)
    page = signed_in(suite, remember=True)
    if not readable(page.pid):
        skip("the program's memory cannot be read here (no CAP_SYS_PTRACE)")
    work(suite, page)
    time.sleep(2)
    report("sign-in", page)


def after_resume(suite):
    page = signed_in(suite)
    work(suite, page)
    time.sleep(2)
    counts = report("resume", page)
    # A resumed session: the page never receives the credential, its requests name the account.
    web = counts["web"]
    check(sum(web.values()) == 0, "the web process holds the credential: %r" % web)
    # The program holds the account's value once, for the page's requests; one more may live as
    # long as a request under way.
    program = counts["program"]
    check(program["basic"] + program["basic-utf16"] <= 2, "the program holds the Basic credential %d times" % program["basic"])
    # The mail engine's password: overwritten once each IMAP or SMTP session has logged in.
    check(program["password"] + program["password-utf16"] + program["auth-plain"] <= 1,
          "the program holds the password %d times" % program["password"])


if not undumpable_readable():
    skip_suite("a process that is not dumpable cannot be read here (no CAP_SYS_PTRACE): the program's memory is out of reach")
run_suite([after_sign_in, after_resume])
