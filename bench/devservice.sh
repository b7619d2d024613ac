#!/usr/bin/env bash
# Load figures for the two profile requests. Starts the dev service on a free
# loopback port with a throw-away database, signs in by e-mail code, runs wrk
# against GET /v1/hello and GET /v1/me with the access token, prints
# requests/s and errors, and stops the service.
#
#   bench/devservice.sh [BUILD_DIR] [SECONDS] [CONNECTIONS]
#   (defaults: build/dev, 10, 8)
#
# With --hostile it runs hostile.py instead: what hostile clients cost the
# service (a chunked body of 256 MiB, 25,000 headers of 8 KB, a Range of 2,700
# parts, 33 slow and 100 idle connections, wrk at 64 connections with 40 slow
# clients alongside): memory, reply sizes, and whether a normal request is
# still answered.
#
#   bench/devservice.sh --hostile [BUILD_DIR] [SCENARIO...]
set -euo pipefail
cd "$(dirname "$0")/.."
hostile=""
if [ "${1:-}" = --hostile ]; then hostile=1; shift; fi
build=${1:-build/dev}
seconds=${2:-10}
connections=${3:-8}
bin=$build/devservice/kova-devservice
[ -x "$bin" ] || { echo "no $bin: build first (cmake --build $build --target kova-devservice)" >&2; exit 1; }
command -v wrk >/dev/null || { echo "wrk is missing: scripts/bootstrap.sh test installs it" >&2; exit 1; }

tmp=$(mktemp -d)
pid=""
stop() { if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi; rm -rf "$tmp"; }
trap stop EXIT

"$bin" --port 0 --db "$tmp/bench.sqlite3" --quiet >"$tmp/out" &
pid=$!
for _ in $(seq 100); do grep -q listening "$tmp/out" && break; sleep 0.05; done
url=$(sed -n 's/^kova-devservice listening on \(http:[^ ]*\).*/\1/p' "$tmp/out" | head -n 1)
[ -n "$url" ] || { echo "the service did not start" >&2; exit 1; }
if [ -n "$hostile" ]; then
  echo "kova-devservice ($bin) at $url, $(nproc) CPUs"
  shift || true
  authority=${url#http://}
  python3 bench/hostile.py "${authority%:*}" "${authority##*:}" "$pid" "$@"
  exit
fi

# Sign in: send a code, read it from the mailbox, exchange it, get an access token.
post() { curl -sf -X POST "$url$1" -H 'Content-Type: application/json' -d "$2" "${@:3}"; }
post /api/auth/email-otp/send-verification-otp '{"email":"bench@example.com","type":"sign-in"}' >/dev/null
code=$(curl -sf "$url/dev/mailbox.json" | grep -o '"code":"[0-9]*"' | head -n 1 | cut -d'"' -f4)
session=$(post /api/auth/sign-in/email-otp "{\"email\":\"bench@example.com\",\"otp\":\"$code\",\"name\":\"bench\"}" \
  -D - -o /dev/null | tr -d '\r' | sed -n 's/^set-auth-token: //Ip')
access=$(curl -sf "$url/api/auth/token" -H "Authorization: Bearer $session" | grep -o '"token":"[^"]*"' | cut -d'"' -f4)
[ -n "$access" ] || { echo "sign-in failed" >&2; exit 1; }

echo "kova-devservice at $url; wrk: 2 threads, $connections connections, ${seconds}s per request ($(nproc) CPUs)"
for path in /v1/hello /v1/me; do
  printf 'GET %-10s ' "$path"
  wrk -t2 -c"$connections" -d"${seconds}s" -s bench/devservice.lua "$url$path" -- "$access" | tail -n 1
done
