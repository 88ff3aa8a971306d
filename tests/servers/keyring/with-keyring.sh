#!/usr/bin/env bash
# usage: with-keyring.sh CMD [ARGS...]
# Runs CMD against a private, unlocked gnome-keyring (Secret Service only) on its own session bus,
# with HOME and the XDG folders in a temporary folder. The daemon is stopped by its PID and the
# folder removed afterwards, whatever CMD answers; the exit status is CMD's, or 77 (skipped) when
# gnome-keyring is not installed.
set -euo pipefail

# Without the daemon there is nothing to test against: a skip with its reason, never a pass.
if ! command -v gnome-keyring-daemon >/dev/null; then
  echo "SKIP: gnome-keyring-daemon is not installed (Debian package gnome-keyring)"
  exit 77
fi

# The bus comes first: the daemon and everything it activates die with it.
if [ -z "${NORVEL_KEYRING_BUS:-}" ]; then
  exec env NORVEL_KEYRING_BUS=1 dbus-run-session -- "$0" "$@"
fi
unset NORVEL_KEYRING_BUS

dir=$(mktemp -d -t norvel-keyring.XXXXXX)
export HOME=$dir XDG_DATA_HOME=$dir/data XDG_CONFIG_HOME=$dir/config XDG_CACHE_HOME=$dir/cache \
       XDG_RUNTIME_DIR=$dir/run
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

pid=""
cleanup() {
  if [ -n "$pid" ]; then
    kill "$pid" 2>/dev/null || true
    # Wait until it is gone or a zombie (it was daemonised, so we are not the one to reap it).
    for _ in $(seq 100); do
      state=$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null || true)
      [ -z "$state" ] || [ "$state" = Z ] && break
      sleep 0.05
    done
  fi
  rm -rf "$dir"
}
trap cleanup EXIT

bus_call() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "$@" 2>/dev/null
}

# With --unlock the daemon reads the keyring password from stdin, creates the login keyring and
# unlocks it; without it every store would wait for a prompt that cannot be shown.
# The password is left to CMD, which may restart the daemon on its file (tests of a keyring read
# locked from disk).
export NORVEL_KEYRING_PASSWORD="keyring-$$-$RANDOM"
printf '%s' "$NORVEL_KEYRING_PASSWORD" | gnome-keyring-daemon --daemonize --unlock --components=secrets >/dev/null

for _ in $(seq 100); do
  bus_call org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets | grep -q 'boolean true' && break
  sleep 0.05
done
# The owner's PID, asked of this bus, so parallel runs never stop each other's daemon. (One that
# CMD started again in its place ends with the bus.)
pid=$(bus_call org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets \
      | awk '/uint32/ {print $2}')
if [ -z "$pid" ]; then
  echo "with-keyring: the Secret Service did not appear on the session bus" >&2
  exit 1
fi

rc=0
"$@" || rc=$?
exit $rc
