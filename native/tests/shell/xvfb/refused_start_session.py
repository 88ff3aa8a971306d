#!/usr/bin/python3
"""A start that the machine refuses: without a display, then on a display without a session bus,
the program ends its stderr with one French line that says why and exits with status 1 (no abort, no core).

usage: refused_start_session.py PROGRAM
"""
import os
import subprocess
import sys

from shell_xvfb import Session, fail

program = sys.argv[1]
cases = (
    # (what, variables removed, variables set, the line's words)
    ("no display", ("DISPLAY", "WAYLAND_DISPLAY"), {}, "aucun affichage graphique n’est disponible"),
    ("no session bus", ("DBUS_SESSION_BUS_ADDRESS",), {}, "DBUS_SESSION_BUS_ADDRESS n’est pas défini"),
    ("a dead session bus", (), {"DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent/bus"},
     "le bus de session D-Bus est injoignable à l’adresse « unix:path=/nonexistent/bus »"),
)
problems = []
with Session("norvel-refused-") as session:
    for what, removed, added, words in cases:
        env = {k: v for k, v in session.env.items() if k not in removed}
        env.update(added)
        done = subprocess.run([program], env=env, capture_output=True, text=True, timeout=120)
        said = done.stderr.strip()
        last = said.splitlines()[-1] if said else ""
        if done.returncode != 1:
            problems.append("%s: exit status %d (stderr %r)" % (what, done.returncode, said))
        elif words not in last or "échec" not in last:
            problems.append("%s: stderr %r does not end with a line that says %r" % (what, said, words))
        elif [line for line in said.splitlines()[:-1] if line.startswith(("norvelsuite", "échec"))]:
            # The line that says why is the program's only one (no drawing notice before it).
            problems.append("%s: the program says more than one line: %r" % (what, said))
for problem in problems:
    print("FAIL:", problem)
if problems:
    sys.exit(1)
print("PASS: %d refused starts end with status 1 and a French line" % len(cases))
