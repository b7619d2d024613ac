#!/bin/sh
# Stands in for the desktop's opener in test builds: a scripted browser.
#
# Every address it is given is recorded, one per line, in $KOVA_OPENER_LOG
# (the harness points it at a file of the test's own). For a page of the
# local development service that a person acts on, it then does the
# person's part there, as the test planned it; any other address is only
# recorded.
#
# The plan is a file of lines "<site> <action> [<delay seconds> [<value>]]",
# read at each opening; the last line for a site wins, and a site without a
# line is left alone (the person never looks at the page). The harness
# writes it next to the opener log as browser-plan ($KOVA_BROWSER_PLAN
# overrides). What the browser did goes, one line per step, to
# browser.log beside it.
#
#   telegram approve 2 10001   after 2 s press Start as Telegram id 10001 (default: the page's id)
#   wallet sign 1 0xabc…       after 1 s sign with that address (default: the page's address)
#   telegram decline 1         after 1 s turn the request down
#   wallet none                leave the page alone (as with no line)
#
# The Google start page is followed when the test names an account in
# $HOME/google-account (google_browser, below).
set -u
log=${KOVA_OPENER_LOG:-${HOME:-/tmp}/kova-opened-addresses.log}
here=$(dirname "$log")
plan=${KOVA_BROWSER_PLAN:-$here/browser-plan}
browser_log=$here/browser.log
# The development service's address: the dev profile's service origin.
service=$(sed -n 's/.*"serviceOrigin": *"\([^"]*\)".*/\1/p' "$(dirname "$0")/../../build-config/dev.json")

note() { printf '%s\n' "$*" >>"$browser_log"; }

# The planned step for a site: sets action, delay and value.
plan_for() {
  action=none delay=0 value=
  [ -r "$plan" ] || return 0
  line=$(grep "^$1 " "$plan" | tail -n 1)
  [ -n "$line" ] || return 0
  # shellcheck disable=SC2086 # the line's words are the fields
  set -- $line
  action=${2:-none} delay=${3:-0} value=${4:-}
}

# The value of the form field `name` on the page held in $page.
field() {
  printf '%s' "$page" | grep -o "name=\"$1\"[^>]*value=\"[^\"]*\"" | head -n 1 | sed 's/.*value="//; s/"$//' |
    sed 's/&quot;/"/g; s/&#39;/'"'"'/g; s/&lt;/</g; s/&gt;/>/g; s/&amp;/\&/g'
}

# Where the page's form whose address ends in /$1 posts to.
form_action() {
  printf '%s' "$page" | grep -o "<form[^>]*action=\"[^\"]*/$1\"" | head -n 1 | sed 's/.*action="//; s/"$//'
}

# Loads the page the way a browser would; its HTML goes to $page.
load() {
  page=$(curl -sS --max-time 10 "$1") || {
    note "$site: could not load $1"
    return 1
  }
}

# Submits the page's form that posts to .../$1 with the fields given as
# name=value arguments, and notes the answer's status, as the person would
# see the next page.
submit() {
  target=$service$(form_action "$1")
  shift
  for pair; do
    set -- "$@" --data-urlencode "$pair"
    shift
  done
  # A browser names the page's origin on a form submission; the service checks it.
  status=$(curl -sS --max-time 10 -o /dev/null -w '%{http_code}' -H "Origin: $service" "$@" "$target")
  note "$site: $action -> $status"
}

# A Telegram deep link of the service: the bot's page, where the person
# presses Start (approve) or turns the request down (decline).
telegram_page() {
  site=telegram
  plan_for telegram
  case $action in
    approve | decline) ;;
    *) return 0 ;;
  esac
  load "$1" || return 0
  sleep "$delay"
  if [ "$action" = decline ]; then
    submit decline "challenge=$(field challenge)"
  elif printf '%s' "$page" | grep -q 'name="name"'; then
    submit approve "challenge=$(field challenge)" "telegramId=${value:-$(field telegramId)}" "name=$(field name)"
  else
    submit approve "challenge=$(field challenge)" "telegramId=${value:-$(field telegramId)}"
  fi
}

# A wallet page of the service: the person connects the wallet and signs
# (sign) or turns the request down (decline).
wallet_page() {
  site=wallet
  plan_for wallet
  case $action in
    sign | decline) ;;
    *) return 0 ;;
  esac
  load "$1" || return 0
  sleep "$delay"
  if [ "$action" = decline ]; then
    submit decline "challenge=$(field challenge)"
  else
    submit approve "challenge=$(field challenge)" "address=${value:-$(field address)}" "chainId=$(field chainId)"
  fi
}

# The Google start page, followed as a person would in a browser: pick the
# account named in $HOME/google-account (a test writes it; without it the page
# is left open and nothing happens), send the page's form with its fields (the
# start's state among them), and hand the kova: address the service ends on
# to the client as the desktop does for the scheme: by starting the client
# binary ($KOVA_CLIENT) with it.
google_browser() {
  start=$1
  account_file=${HOME:-/tmp}/google-account
  [ -r "$account_file" ] && [ -n "${KOVA_CLIENT:-}" ] || return 0
  email=$(cat "$account_file")
  origin=$(printf '%s' "$start" | sed -n 's|^\(https\{0,1\}://[^/]*\).*|\1|p')
  page=$(curl -fsS "$start") || return 0
  action=$(printf '%s' "$page" |
    sed -n 's|.*<form class="card" method="post" action="\([^"]*\)".*|\1|p' | head -n 1)
  [ -n "$action" ] || return 0
  state=$(field state)
  # the Location header as sent: curl's own redirect address is normalised
  callback=$(curl -sS -o /dev/null -D - -H "Origin: $origin" -H "Referer: $start" \
    --data-urlencode "email=$email" --data-urlencode "name=" ${state:+--data-urlencode "state=$state"} \
    "$origin$action" |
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
  umask >"$here/opener-umask" # the mask it was started with, before the address shows
  printf '%s\n' "$address" >>"$log"
  case $address in
    "$service/dev/telegram?"*) telegram_page "$address" ;;
    "$service/dev/wallet?"*) wallet_page "$address" ;;
    */api/auth/desktop-google-start | */api/auth/desktop-google-start[?]*) google_browser "$address" ;;
    *) ;; # only recorded
  esac
done
