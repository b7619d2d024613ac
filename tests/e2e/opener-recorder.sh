#!/bin/sh
# Stands in for the desktop's opener in test builds: records each address it
# is given, one per line, instead of opening a browser. The harness points
# KOVA_OPENER_LOG at a file of the test's own.
log=${KOVA_OPENER_LOG:-${HOME:-/tmp}/kova-opened-addresses.log}

# The Google start page, followed as a person would in a browser: pick the
# account named in $HOME/google-account (a test writes it; without it the page
# is left open and nothing happens), send the page's form, and hand the kova:
# address the service ends on to the client as the desktop does for the
# scheme: by starting the client binary ($KOVA_CLIENT) with it.
google_browser() {
  start=$1
  account_file=${HOME:-/tmp}/google-account
  [ -r "$account_file" ] && [ -n "${KOVA_CLIENT:-}" ] || return 0
  email=$(cat "$account_file")
  origin=$(printf '%s' "$start" | sed -n 's|^\(https\{0,1\}://[^/]*\).*|\1|p')
  action=$(curl -fsS "$start" |
    sed -n 's|.*<form class="card" method="post" action="\([^"]*\)".*|\1|p' | head -n 1)
  [ -n "$action" ] || return 0
  # the Location header as sent: curl's own redirect address is normalised
  callback=$(curl -sS -o /dev/null -D - -H "Origin: $origin" -H "Referer: $start" \
    --data-urlencode "email=$email" --data-urlencode "name=" "$origin$action" |
    sed -n 's/^[Ll]ocation: *\([^[:space:]]*\).*/\1/p')
  case $callback in
    kova:*) ;;
    *) return 0 ;;
  esac
  printf '%s\n' "$callback" >>"$log.browser"
  "$KOVA_CLIENT" "$callback" >>"$log.browser" 2>&1
  printf 'client exited %s\n' "$?" >>"$log.browser"
}

for address in "$@"; do
  printf '%s\n' "$address" >>"$log"
  case $address in
    */api/auth/desktop-google-start) google_browser "$address" ;;
  esac
done
