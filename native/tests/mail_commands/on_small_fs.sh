#!/bin/sh
# Runs a test with NORVEL_SMALL_FS naming a folder that is a small file system of its own (a
# tmpfs of 1 MiB) in a private mount namespace, so that nothing is left mounted: an ordinary user's
# in a user namespace of its own, root's directly where user namespaces are refused (a chroot,
# many containers). Where neither can be had, the test cannot run: it says why and exits 77, the
# ctest entry's SKIP_RETURN_CODE.
folder=$(mktemp -d) || exit 1
trap 'rmdir "$folder"' EXIT
mount_and_run='mount -t tmpfs -o size=1m,mode=0700 norvel-small "$0" && NORVEL_SMALL_FS=$0 exec "$@"'
if unshare --user --map-root-user --mount true 2>/dev/null; then
  unshare --user --map-root-user --mount sh -c "$mount_and_run" "$folder" "$@"
elif unshare --mount true 2>/dev/null; then
  unshare --mount sh -c "$mount_and_run" "$folder" "$@"
else
  echo "SKIP: no private mount namespace here: user namespaces are refused and this user may not mount (unshare)"
  exit 77
fi
