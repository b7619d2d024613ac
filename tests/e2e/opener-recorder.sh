#!/bin/sh
# Stands in for the desktop's opener in test builds: records each address it
# is given, one per line, instead of opening a browser. The harness points
# KOVA_OPENER_LOG at a file of the test's own.
log=${KOVA_OPENER_LOG:-${HOME:-/tmp}/kova-opened-addresses.log}
for address in "$@"; do
  printf '%s\n' "$address" >>"$log"
done
