#!/bin/sh
# WebKitWebDriver starts this in place of the client, with the client's path
# and arguments. When a session ends the driver kills the process it started
# at once; the client, one level further down, still gets to close its window
# and exit on its own, and its pid and exit status land in $KOVA_E2E_STATE.
#
# With KOVA_E2E_DATA_FOLDER_FREE=KIB (root only) the client and the processes
# it starts run in a mount namespace of their own, where its data folder
# ($XDG_DATA_HOME/com.tqharbor.desktop) is a tmpfs with that many KiB left:
# a full disk for the client alone. The pid stays the client's: unshare and
# the shell each exec the next program.
set -u
if [ -n "${KOVA_E2E_DATA_FOLDER_FREE:-}" ]; then
  # shellcheck disable=SC2016  # the inner shell expands them
  set -- unshare --mount /bin/sh -euc '
    dir=$XDG_DATA_HOME/com.tqharbor.desktop
    mkdir -p -m 0700 "$dir"
    mount -t tmpfs -o "size=$((KOVA_E2E_DATA_FOLDER_FREE + 1024))k,mode=0700" kova-e2e-data "$dir"
    left=$(df -k --output=avail "$dir" | tail -n1)
    fallocate -l "$((left - KOVA_E2E_DATA_FOLDER_FREE))k" "$dir/filler"
    exec "$@"
  ' launch-client "$@"
fi
(
  "$@" &
  pid=$!
  echo "$pid" >"$KOVA_E2E_STATE/pid"
  wait "$pid"
  status=$?
  echo "$status" >"$KOVA_E2E_STATE/status"
  exit "$status"
) &
monitor=$!
trap 'kill -TERM "$(cat "$KOVA_E2E_STATE/pid" 2>/dev/null)" 2>/dev/null' TERM INT HUP
wait "$monitor"
status=$?
# a trapped signal ends `wait` early: wait again for the client's own status
while kill -0 "$monitor" 2>/dev/null; do
  wait "$monitor"
  status=$?
done
exit "$status"
