#!/usr/bin/python3
"""The shipped program writes no core file: killed by SIGSEGV while its window is up, with its
core size limit raised from outside, it leaves nothing in its working folder, where a plain
program killed the same way leaves its core. Run by a user other than root, its /proc entries
belong to root too (no ptrace attach nor /proc/PID/mem by the same user).

usage: dbus-run-session -- no_core_session.py PROGRAM
"""
import os
import resource
import signal
import subprocess
import sys
import tempfile

from shell_xvfb import Session, descendants, fail, wait_for

# ctest's SKIP_RETURN_CODE: this machine writes no core file to the working folder at all.
SKIP = 77
UNLIMITED = (resource.RLIM_INFINITY, resource.RLIM_INFINITY)


def cores(folder):
    return [name for name in os.listdir(folder) if name.startswith("core")]


def killed(process, folder, what):
    process.send_signal(signal.SIGSEGV)
    try:
        code = process.wait(60)
    except subprocess.TimeoutExpired:
        fail(what + " outlived its SIGSEGV")
    if code != -signal.SIGSEGV:
        fail("%s ended with %d, not by its SIGSEGV" % (what, code))
    return cores(folder)


def main():
    program = sys.argv[1]
    with Session("norvel-no-core-") as session:
        control_folder = tempfile.mkdtemp(dir=session.home)
        control = session.start(["sleep", "60"], cwd=control_folder,
                                preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_CORE, UNLIMITED))
        if not killed(control, control_folder, "the control program"):
            print("SKIP: no core file written to the working folder here (core_pattern %r)" %
                  open("/proc/sys/kernel/core_pattern").read().strip(), flush=True)
            sys.exit(SKIP)

        folder = tempfile.mkdtemp(dir=session.home)
        app = session.start([program], cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # Up with its page: the web process it started runs.
        wait_for(lambda: [p for p in descendants(app.pid) if open("/proc/%d/comm" % p).read().startswith("WebKitWebProces")],
                 60, "the program's web process")
        resource.prlimit(app.pid, resource.RLIMIT_CORE, UNLIMITED)
        if os.getuid() != 0 and os.stat("/proc/%d/mem" % app.pid).st_uid != 0:
            fail("the program's /proc entries belong to its user: it is dumpable")
        left = killed(app, folder, "the program")
        if left:
            fail("the program left a core file: %r" % left)
        print("PASS: no core file from the program, one from the control program", flush=True)


if __name__ == "__main__":
    main()
