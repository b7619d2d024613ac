#!/bin/sh
# WebKitWebDriver starts this in place of the client: it runs the client with
# the remaining arguments and leaves its pid and exit status in
# $KOVA_E2E_STATE, which the driver keeps to itself.
set -u
client=$1
shift
"$client" "$@" &
pid=$!
echo "$pid" >"$KOVA_E2E_STATE/pid"
trap 'kill -TERM "$pid" 2>/dev/null' TERM INT HUP
wait "$pid"
status=$?
# a trapped signal ends `wait` early: wait again for the client's own status
while kill -0 "$pid" 2>/dev/null; do
  wait "$pid"
  status=$?
done
echo "$status" >"$KOVA_E2E_STATE/status"
exit "$status"
