#!/usr/bin/env bash
# The binary as scripts/run.sh starts it: where its data lives, its flags,
# the start-up line, serving, a taken port, and a clean stop on SIGTERM.
set -euo pipefail
bin=$1
tmp=$(mktemp -d)
pid=""
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

[ "$(XDG_STATE_HOME="$tmp/state" "$bin" --print-data-dir)" = "$tmp/state/kova-devservice" ] || fail "XDG_STATE_HOME"
[ "$(env -u XDG_STATE_HOME HOME="$tmp/home" "$bin" --print-data-dir)" = "$tmp/home/.local/state/kova-devservice" ] ||
  fail "HOME fallback"
[ "$("$bin" --print-data-dir --db "$tmp/x/y.sqlite3")" = "$tmp/x" ] || fail "--db"
[ ! -e "$tmp/x" ] && [ ! -e "$tmp/state" ] || fail "--print-data-dir wrote something"
if "$bin" --bogus 2>/dev/null; then fail "accepted --bogus"; fi
if "$bin" --port 99999 2>/dev/null; then fail "accepted port 99999"; fi

"$bin" --port 0 --db "$tmp/dev.sqlite3" --quiet >"$tmp/out" &
pid=$!
for _ in $(seq 100); do grep -q listening "$tmp/out" && break; sleep 0.05; done
url=$(grep -o 'http://127\.0\.0\.1:[0-9]*' "$tmp/out" | head -n 1)
[ -n "$url" ] || fail "no start-up line: $(cat "$tmp/out")"
reply=$(curl -sf "$url/v1/client/releases/latest?currentVersion=0.9.1") || fail "no reply from $url"
grep -q '"latestVersion"' <<<"$reply" || fail "unexpected reply: $reply"

if "$bin" --port "${url##*:}" --db "$tmp/other.sqlite3" --quiet 2>/dev/null; then fail "two services on one port"; fi

kill -TERM "$pid"
wait "$pid" || fail "exit status $? after SIGTERM"
pid=""
[ -s "$tmp/dev.sqlite3" ] || fail "no database written"
echo "ok"
