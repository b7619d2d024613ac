#!/usr/bin/env bash
# Runs the client against the local development service, which it starts
# first and stops when the client ends.
set -euo pipefail
build=${1:-build/dev}
svc=""
if [ -x "$build/devservice/kova-devservice" ]; then
  "$build/devservice/kova-devservice" &
  svc=$!
  trap 'kill $svc 2>/dev/null || true' EXIT
fi
"$build/shell/kova"
