#!/bin/sh
# A test under a session bus of its own. The services that bus starts on demand (the portals,
# their document store) write to the bus daemon's output: handed the test's, one of them slow to
# end after the test (a portal still starting on a loaded machine) keeps ctest's pipe open, and a
# test that has passed waits out its whole time-out. The bus and its services write to a file of
# their own instead, shown after the test's output; the test keeps the output ctest reads.
#
# usage: test_bus.sh COMMAND [ARGUMENT...]
log=$(mktemp "${TMPDIR:-/tmp}/norvel-bus-XXXXXX") || exit 1
exec 3>&1 4>&2
dbus-run-session -- sh -c 'exec 1>&3 2>&4 3>&- 4>&-; exec "$@"' sh "$@" >"$log" 2>&1
status=$?
cat "$log" >&2
rm -f "$log"
exit $status
