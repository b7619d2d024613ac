#!/usr/bin/env bash
# Side-by-side benchmark of the client against a bare WebKitGTK view
# (MiniBrowser) and Chromium in app mode, all three showing the same built
# interface; then the client's memory over 50 sign-in/sign-out cycles against
# the development service. Prints medians and the ratios; asserts nothing.
#
#   scripts/bench-compare.sh [RUNS] [CYCLES]     (default 5 runs, 50 cycles; CYCLES=0 skips them)
#
# Builds release trees of its own: build/bench (as shipped) and
# build/bench-e2e (with automation, for driving the sign-in). Needs Xvfb,
# dbus-daemon, MiniBrowser (webkit2gtk-driver's package), chromium and
# WebKitWebDriver. Run it on a quiet machine: the ratios of one run are what
# count; absolute figures move with the load.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
cycles=${2:-50}

build() { # DIR [CMAKE OPTION…]
  local dir=$1
  shift
  cmake -S . -B "$dir" -DKOVA_PROFILE=dev -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
  cmake --build "$dir" -j2 --target kova kova-devservice >/dev/null
}

echo "==> building build/bench (release) and the paint probe" >&2
build build/bench -DKOVA_AUTOMATION=OFF
c++ -O2 -std=c++20 -o build/bench/paint-probe bench/paint-probe.cpp -lX11 -lXext

node bench/compare.mjs paint --client build/bench/shell/kova --probe build/bench/paint-probe \
  --dist dist --runs "$runs"

if [ "$cycles" -gt 0 ]; then
  echo "==> building build/bench-e2e (release, automation)" >&2
  build build/bench-e2e -DKOVA_AUTOMATION=ON -DKOVA_OPENER=/bin/true -DKOVA_DIST_DIR="$PWD/build/bench-e2e/dist"
  echo
  echo "sign-in cycles (the development service on port 3000, under its lock)"
  flock /tmp/kova-port3000.lock node bench/compare.mjs cycles --client build/bench-e2e/shell/kova \
    --service build/bench-e2e/devservice/kova-devservice --cycles "$cycles"
fi
