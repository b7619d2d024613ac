#!/usr/bin/env bash
# Builds the libFuzzer targets of shell/fuzz/ (clang, ASan + UBSan) in their
# own build folder and runs each for N seconds (default 20). Exits nonzero on
# a finding: a crash, a sanitizer report, a wrong answer or a slow input; the
# input that caused it is kept under <build>/findings/.
#
#   scripts/fuzz.sh            20 s per target (what the test command runs)
#   scripts/fuzz.sh 180        a longer run
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
build=${KOVA_FUZZ_BUILD:-build/fuzz}

targets=()
for src in shell/fuzz/*.cpp; do
  [ -e "$src" ] || continue
  targets+=("$(basename "$src" .cpp)")
done
if [ ${#targets[@]} -eq 0 ]; then
  echo "no fuzz targets in shell/fuzz/"
  exit 0
fi

mkdir -p "$build/findings" "$build/logs"
if ! { CC=clang CXX=clang++ cmake -S . -B "$build" -DKOVA_PROFILE=dev -DKOVA_FUZZ=ON &&
       cmake --build "$build" --target "${targets[@]}" -j2; } >"$build/logs/build.log" 2>&1; then
  tail -n 40 "$build/logs/build.log"
  echo "the fuzz build failed (log: $build/logs/build.log)"
  exit 1
fi

status=0
for target in "${targets[@]}"; do
  corpus="shell/fuzz/corpus-$target"  # grows from run to run; not committed
  mkdir -p "$corpus"
  seeds=()
  [ -d "shell/fuzz/seeds/$target" ] && seeds=("shell/fuzz/seeds/$target")
  log="$build/logs/$target.log"
  if "$build/shell/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$build/findings/$target-" \
      "$corpus" "${seeds[@]}" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "$target: ${runs:-?} runs in ${seconds}s, no finding"
  else
    status=1
    echo "$target: FINDING (log: $log)"
    tail -n 40 "$log"
  fi
done
exit $status
