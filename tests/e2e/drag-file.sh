#!/bin/sh
# Drags one file address from a miniature file manager onto a point of the
# screen with a real mouse (XDND under Xvfb), as a user would.
#
#   drag-file.sh DRAG_SOURCE_BINARY URI X Y
set -eu
"$1" "$2" &
source_pid=$!
trap 'kill "$source_pid" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  xdotool search --onlyvisible --name '^drag source$' >/dev/null 2>&1 && break
  sleep 0.05
done
sleep 0.3
xdotool mousemove 40 40 mousedown 1
# the drag begins after a few pixels of motion; then travel in steps
for step in 1 2 3 4 5 6 7 8 9 10; do
  xdotool mousemove $((40 + ($3 - 40) * step / 10)) $((40 + ($4 - 40) * step / 10))
  sleep 0.05
done
sleep 0.3
xdotool mouseup 1
sleep 1
