#!/usr/bin/env bash
# Inside dbus-run-session: starts the stand-in notification service, runs the command with
# NORVEL_NOTIFY_LOG naming its log, stops the service by its PID.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
log=$(mktemp)
/usr/bin/python3 "$here/fake_notifications.py" "$log" &
server=$!
for _ in $(seq 100); do
  dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
    string:org.freedesktop.Notifications 2>/dev/null | grep -q "boolean true" && break
  sleep 0.05
done
rc=0
NORVEL_NOTIFY_LOG=$log "$@" || rc=$?
kill "$server" 2>/dev/null || true
wait "$server" 2>/dev/null || true
rm -f "$log"
exit $rc
