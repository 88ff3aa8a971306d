#!/usr/bin/python3
"""A test that cannot run is reported skipped, never passed: native/tests/gtest_skips.sh turns a
GoogleTest program that passed with a case skipped into ctest's skip status (77) and keeps a
failure a failure; after ctest, scripts/skipped-tests lists the skipped entries with their reasons;
the keyring's entries are skipped where gnome-keyring is not installed.
Stand-in programs print what GoogleTest prints; a throw-away ctest project runs them."""
import os
import subprocess
import sys
import tempfile
import textwrap

root = os.path.abspath(sys.argv[1])
wrapper = os.path.join(root, "native", "tests", "gtest_skips.sh")
SKIPPED_CASE = """[ RUN      ] Disk.Full
../disk_test.cpp:12: Skipped
needs a small file system of its own
[  SKIPPED ] Disk.Full (0 ms)
[ RUN      ] Disk.Plain
[       OK ] Disk.Plain (1 ms)
[  PASSED  ] 1 test.
[  SKIPPED ] 1 test, listed below:
[  SKIPPED ] Disk.Full
"""
FAILED_AND_SKIPPED = SKIPPED_CASE.replace("[       OK ] Disk.Plain (1 ms)", "[  FAILED  ] Disk.Plain (1 ms)")
PASSED = "[ RUN      ] Disk.Plain\n[       OK ] Disk.Plain (1 ms)\n[  PASSED  ] 1 test.\n"

failures = []
with tempfile.TemporaryDirectory() as scratch:
    def stand_in(name, output, status):
        path = os.path.join(scratch, name)
        with open(os.path.join(scratch, name + ".out"), "w") as f:
            f.write(output)
        with open(path, "w") as f:
            f.write("#!/bin/sh\ncat '%s.out'\nexit %d\n" % (path, status))
        os.chmod(path, 0o755)
        return path

    # (program's output, its status, the wrapper's status, a SKIP: line it must print)
    cases = [
        ("skipped", SKIPPED_CASE, 0, 77, "SKIP: Disk.Full: needs a small file system of its own"),
        ("failed and skipped", FAILED_AND_SKIPPED, 1, 1, None),
        ("passed", PASSED, 0, 0, None),
        ("crashed", PASSED, 134, 134, None),
    ]
    programs = {}
    for name, output, status, expected, line in cases:
        program = programs[name] = stand_in(name.replace(" ", "-"), output, status)
        done = subprocess.run(["sh", wrapper, program, "--gtest_filter=Disk.*"], capture_output=True, text=True)
        said = [l for l in done.stdout.splitlines() if l.startswith("SKIP:")]
        if done.returncode != expected or said != ([line] if line else []) or output not in done.stdout:
            failures.append("%s: status %d, said %r" % (name, done.returncode, said))

    # The keyring's entries run against the real daemon: where it is not installed they are
    # skipped, saying why, and what they wrap never runs (it would fail on the missing service).
    keyring = os.path.join(root, "tests", "servers", "keyring", "with-keyring.sh")
    ran_anyway = os.path.join(scratch, "ran-anyway")
    done = subprocess.run(["/bin/bash", keyring, "/usr/bin/touch", ran_anyway], capture_output=True, text=True,
                          env={"PATH": scratch})
    if done.returncode != 77 or not done.stdout.startswith("SKIP: gnome-keyring-daemon is not installed") \
            or os.path.exists(ran_anyway):
        failures.append("with-keyring.sh without the daemon: status %d, said %r" % (done.returncode, done.stdout))

    # Through ctest: the entries as native/tests declares them, then the summary after it.
    project = os.path.join(scratch, "project")
    os.makedirs(project)
    with open(os.path.join(project, "CMakeLists.txt"), "w") as f:
        f.write(textwrap.dedent("""\
            cmake_minimum_required(VERSION 3.20)
            project(skips NONE)
            enable_testing()
            add_test(NAME disk.skipped COMMAND sh {wrapper} {skipped})
            add_test(NAME disk.failed COMMAND sh {wrapper} {failed})
            add_test(NAME suite.skipped COMMAND sh -c "echo 'SKIP: no CAP_SYS_PTRACE here'; exit 77")
            add_test(NAME disk.passed COMMAND sh {wrapper} {passed})
            set_tests_properties(disk.skipped disk.failed suite.skipped disk.passed PROPERTIES SKIP_RETURN_CODE 77)
            """).format(wrapper=wrapper, skipped=programs["skipped"], failed=programs["failed and skipped"],
                        passed=programs["passed"]))
    build = os.path.join(scratch, "build")
    subprocess.run(["cmake", "-S", project, "-B", build], check=True, capture_output=True)
    report = os.path.join(build, "junit.xml")
    ran = subprocess.run(["ctest", "--output-on-failure", "--output-junit", report], cwd=build, capture_output=True,
                         text=True)
    listed = subprocess.run([sys.executable, os.path.join(root, "scripts", "skipped-tests"), report],
                            capture_output=True, text=True).stdout.splitlines()
    if ran.returncode == 0 or "disk.failed (Failed)" not in ran.stdout:
        failures.append("ctest: a failure with a skipped case was not counted failed:\n" + ran.stdout)
    for name in ("disk.skipped", "suite.skipped"):
        if "%s (Skipped)" % name not in ran.stdout:
            failures.append("ctest did not count %s skipped:\n%s" % (name, ran.stdout))
    expected = ["make test: 2 tests skipped, not run here:", "  disk.skipped: needs a small file system of its own",
                "  suite.skipped: no CAP_SYS_PTRACE here"]
    if listed != expected:
        failures.append("the summary after ctest: %r" % listed)

for failure in failures:
    print("FAIL  " + failure)
print("%d passed, %d failed" % (len(cases) + 3 - len(failures), len(failures)))
sys.exit(1 if failures else 0)
