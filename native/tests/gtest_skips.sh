#!/bin/sh
# usage: gtest_skips.sh PROGRAM [ARGS...]
# Runs a GoogleTest program for a ctest entry of its own (one that gtest_discover_tests does not
# make). GoogleTest exits 0 when a case calls GTEST_SKIP, which ctest would count as a pass: when
# the program passed with a case skipped, this says which and why on a SKIP: line and exits 77,
# the entry's SKIP_RETURN_CODE. A failure keeps the program's own status, skipped cases or not.
out=$(mktemp) || exit 1
trap 'rm -f "$out"' EXIT
"$@" >"$out" 2>&1
rc=$?
cat "$out"
[ "$rc" -eq 0 ] || exit "$rc"
grep -q '^\[  SKIPPED \] ' "$out" || exit 0
# GoogleTest writes the reason on the line after "Skipped", then the case's SKIPPED line.
awk '/: Skipped$/ { getline why; reason = why; next }
     /^\[  SKIPPED \] .* \([0-9]+ ms\)$/ { sub(/^\[  SKIPPED \] /, ""); sub(/ \(.*$/, "");
                                print "SKIP: " $0 (reason != "" ? ": " reason : ""); reason = "" }' "$out"
exit 77
