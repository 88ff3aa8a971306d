#!/bin/sh
# Runs a test with NORVEL_SMALL_FS naming a folder that is a small file system of its own (a
# tmpfs of 1 MiB), mounted in a private user and mount namespace, so an ordinary user needs no
# privilege and nothing is left mounted. Where such namespaces are refused, the test runs
# without it (and says it skips).
folder=$(mktemp -d) || exit 1
trap 'rmdir "$folder"' EXIT
if unshare --user --map-root-user --mount true 2>/dev/null; then
  unshare --user --map-root-user --mount sh -c \
    'mount -t tmpfs -o size=1m,mode=0700 norvel-small "$0" && NORVEL_SMALL_FS=$0 exec "$@"' "$folder" "$@"
else
  echo "on_small_fs: no private mount namespace here (unshare refused)" >&2
  "$@"
fi
