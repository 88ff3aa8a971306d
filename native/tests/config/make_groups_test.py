#!/usr/bin/python3
"""`make test` runs every group even after one fails, then fails itself and names the failed ones.
The groups here are stand-ins from a second makefile (MAKEFILES, which the inner make reads too),
so nothing real is run."""
import os
import subprocess
import sys
import tempfile

root = sys.argv[1]
failures = []
with tempfile.TemporaryDirectory() as scratch:
    ran = os.path.join(scratch, "ran")
    extra = os.path.join(scratch, "groups.mk")
    with open(extra, "w") as f:
        for name, fails in (("first", False), ("broken", True), ("after", False), ("also-broken", True)):
            f.write("test-%s:\n\t@echo %s >> %s%s\n" % (name, name, ran, "; exit 3" if fails else ""))
    cases = (
        ("first broken after also-broken", 1, ["first", "broken", "after", "also-broken"],
         "failed group(s): broken also-broken"),
        ("first after", 0, ["first", "after"], "every group passed"),
    )
    for groups, status, order, said in cases:
        if os.path.exists(ran):
            os.remove(ran)
        done = subprocess.run(["make", "--no-print-directory", "-C", root, "test-groups", "TEST_GROUPS=" + groups],
                              env=dict(os.environ, MAKEFILES=extra), capture_output=True, text=True)
        with open(ran) as f:
            got = f.read().split()
        if done.returncode != (2 if status else 0) or got != order or said not in done.stdout:
            failures.append("groups %r: status %d, ran %r, said %r" % (groups, done.returncode, got, done.stdout))
for failure in failures:
    print("FAIL  " + failure)
print("%d passed, %d failed" % (len(cases) - len(failures), len(failures)))
sys.exit(1 if failures else 0)
