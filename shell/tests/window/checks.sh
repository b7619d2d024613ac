# shellcheck shell=bash
# Test-anything-style lines for the shell test scripts; sourced.
#
#   pass NAME                 ok line
#   fail NAME [DETAIL]        not ok line; counts in $failures
#   check NAME COMMAND…       pass when the command succeeds, else fail
failures=0
pass() { echo "ok - $1"; }
fail() {
  echo "not ok - $1${2:+: $2}"
  failures=$((failures + 1))
}
check() {
  local name=$1
  shift
  if "$@"; then pass "$name"; else fail "$name"; fi
}
