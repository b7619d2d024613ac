#!/usr/bin/env bash
# Runs the client against the local development service: starts the service,
# waits until it says it is listening, then runs the client, and stops the
# service when the client ends.
#
#   scripts/run.sh [BUILD_DIR]      (make run: build/dev)
set -euo pipefail
build=${1:-build/dev}
service="$build/devservice/kova-devservice"
client="$build/shell/kova"
# The development service's address, which the dev-profile client talks to:
# the dev profile's service origin, written once in the build configuration.
origin=$(sed -n 's/.*"serviceOrigin": *"\([^"]*\)".*/\1/p' "$(dirname "$0")/../build-config/dev.json")
port=${origin##*:}
for program in "$service" "$client"; do
  [ -x "$program" ] || { echo "run: $program is not built (make run builds it)" >&2; exit 1; }
done

# Who holds the port, as "name (pid N)", or nothing when it is free.
holder() {
  local line
  line=$(ss -Hltnp "sport = :$port" 2>/dev/null | head -n1)
  [ -n "$line" ] || return 0
  if [[ "$line" =~ \(\"([^\"]+)\",pid=([0-9]+) ]]; then
    echo "${BASH_REMATCH[1]} (pid ${BASH_REMATCH[2]})"
  else
    echo "a program of another user"
  fi
}

taken=$(holder)
if [ -n "$taken" ]; then
  echo "run: port $port is taken by another program: $taken. The client needs its development service there; stop that program and run again." >&2
  exit 1
fi

log=$(mktemp "${TMPDIR:-/tmp}/kova-devservice.XXXXXX")
"$service" --port "$port" >"$log" 2>&1 &
svc=$!
trap 'kill "$svc" 2>/dev/null || true; wait "$svc" 2>/dev/null || true; rm -f "$log"' EXIT

# Our service's own start-up line, not just an answer on the port: another
# program that took the port in the meantime would answer too.
for ((i = 0; i < 200; i++)); do
  grep -q "kova-devservice listening on" "$log" && break
  kill -0 "$svc" 2>/dev/null || break
  sleep 0.05
done
if ! grep -q "kova-devservice listening on" "$log"; then
  taken=$(holder) # another program may have taken the port since the check above
  if [ -n "$taken" ]; then
    echo "run: port $port is taken by another program: $taken. Stop it and run again." >&2
  else
    echo "run: the development service did not start:" >&2
    sed 's/^/  /' "$log" >&2
  fi
  exit 1
fi
grep "kova-devservice listening on" "$log"
"$client"
