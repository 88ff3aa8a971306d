#!/bin/sh
# usage: vitest_skips.sh NODE VITEST ARGS...
# Runs a vitest file for a ctest entry. Vitest exits 0 when a case was skipped, which ctest would
# count as a pass: a case that skips itself prints "SKIP: why" on a line of its own, and when the
# run passed with such a line, this repeats them and exits 77, the entry's SKIP_RETURN_CODE. A
# failure keeps vitest's own status.
out=$(mktemp) || exit 1
trap 'rm -f "$out"' EXIT
"$@" >"$out" 2>&1
rc=$?
cat "$out"
[ "$rc" -eq 0 ] || exit "$rc"
grep -q '^SKIP: ' "$out" || exit 0
grep '^SKIP: ' "$out"
exit 77
