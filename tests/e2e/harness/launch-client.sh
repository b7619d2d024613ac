#!/bin/sh
# WebKitWebDriver starts this in place of the client, with the client's path
# and arguments. When a session ends the driver kills the process it started
# at once; the client, one level further down, still gets to close its window
# and exit on its own, and its pid and exit status land in $KOVA_E2E_STATE.
set -u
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
