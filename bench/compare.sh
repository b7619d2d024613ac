#!/usr/bin/env bash
# Side-by-side benchmark of the client against a bare WebKitGTK view
# (MiniBrowser) and Chromium in app mode, all three showing the same built
# interface, with a warm page cache and then a cold one; then the client's
# memory over 50 sign-in/sign-out cycles against the development service.
# Prints medians, spreads and the ratios; asserts nothing.
#
#   bench/compare.sh [RUNS] [CYCLES] [COLD_RUNS]
#
# Defaults: 5 warm runs, 50 cycles, 5 cold runs; 0 cycles or 0 cold runs skip
# them. The cold runs drop the page cache before each launch, which needs root.
#
# Builds release trees of its own, with the benchmarks on: build/bench (as
# shipped, and the paint probe) and build/bench-e2e (with automation, for
# driving the sign-in). Needs Xvfb, dbus-daemon, MiniBrowser (libwebkit2gtk's
# package), chromium and WebKitWebDriver. Run it on a quiet machine: the
# ratios of one run are what count; absolute figures move with the load.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
cycles=${2:-50}
cold_runs=${3:-5}

build() { # DIR TARGETS [CMAKE OPTION…]
  local dir=$1 targets=$2
  shift 2
  cmake -S . -B "$dir" -DKOVA_PROFILE=dev -DCMAKE_BUILD_TYPE=Release -DKOVA_BENCH=ON "$@" >/dev/null
  # shellcheck disable=SC2086 # the targets are words
  cmake --build "$dir" -j2 --target $targets >/dev/null
}

echo "==> building build/bench (release) and the paint probe" >&2
build build/bench "kova paint-probe" -DKOVA_AUTOMATION=OFF
node bench/compare.mjs paint --build build/bench --dist dist --runs "$runs" --cold-runs "$cold_runs"

if [ "$cycles" -gt 0 ]; then
  echo "==> building build/bench-e2e (release, automation)" >&2
  build build/bench-e2e "kova kova-devservice" -DKOVA_AUTOMATION=ON -DKOVA_OPENER=/bin/true \
    -DKOVA_DIST_DIR="$PWD/build/bench-e2e/dist"
  echo
  echo "sign-in cycles (the development service on its port, under the port's lock)"
  flock /tmp/kova-port3000.lock node bench/compare.mjs cycles --build build/bench-e2e --cycles "$cycles"
fi
