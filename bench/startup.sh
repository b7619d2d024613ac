#!/usr/bin/env bash
# Start-up benchmark of the real binary, measured from outside (the program
# reads no environment and prints nothing): for each run, the time from the
# process start to the window appearing and to the first non-blank page, and
# the resident memory of the shell plus WebKit's web and network processes
# once the page is shown. Figures are printed, not asserted.
#
#   bench/startup.sh [BINARY] [RUNS]      (default build/dev/shell/kova, 5 runs)
#
# Each run has a fresh private session (Xvfb 1920x1080, D-Bus, HOME, XDG
# directories); one warm-up run is not counted. Screen polling costs about
# 30 ms per probe, which bounds the precision of the paint time.
set -euo pipefail
cd "$(dirname "$0")/.."
binary=$(realpath "${1:-build/dev/shell/kova}")
runs=${2:-5}
# shellcheck source=tests/desktop/session.sh
. tests/desktop/session.sh

now_ms() { echo $(($(date +%s%N) / 1000000)); }

one_run() {
  session_start
  local t0 id t_window t_paint colours
  t0=$(now_ms)
  kova_start "$binary"
  id=$(kova_window) || { echo "no window" >&2; session_stop; return 1; }
  t_window=$(now_ms)
  for ((i = 0; i < 600; i++)); do
    colours=$(page_colours "$id")
    [ "${colours:-0}" -gt 16 ] && break
    sleep 0.01
  done
  t_paint=$(now_ms)
  sleep 3 # let the page settle before reading memory
  local shell_kb web_kb=0 net_kb=0 total_kb pid name rss
  shell_kb=$(awk '/^VmRSS:/ {print $2}' "/proc/$KOVA_PID/status")
  local -a children
  read -r -a children <<<"$(cat /proc/"$KOVA_PID"/task/*/children)"
  for pid in "${children[@]}"; do
    name=$(cat "/proc/$pid/comm" 2>/dev/null || true)
    rss=$(tree_rss_kb "$pid")
    case "$name" in
      WebKitWebProces*) web_kb=$((web_kb + rss)) ;;
      WebKitNetworkPr*) net_kb=$((net_kb + rss)) ;;
    esac
  done
  total_kb=$(tree_rss_kb "$KOVA_PID")
  echo "$((t_window - t0)) $((t_paint - t0)) $((shell_kb / 1024)) $((web_kb / 1024)) $((net_kb / 1024)) $((total_kb / 1024))"
  session_stop
}

median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : int((a[NR/2]+a[NR/2+1])/2)}'; }

echo "binary: $binary"
one_run >/dev/null # warm-up: page cache, fontconfig, GStreamer registry
printf '%-5s %10s %10s %10s %10s %10s %10s\n' run window_ms paint_ms shell_MB web_MB net_MB total_MB
results=()
for ((r = 1; r <= runs; r++)); do
  line=$(one_run)
  results+=("$line")
  # shellcheck disable=SC2086
  printf '%-5s %10s %10s %10s %10s %10s %10s\n' "$r" $line
done
cols=()
for c in 1 2 3 4 5 6; do
  cols+=("$(printf '%s\n' "${results[@]}" | awk -v c=$c '{print $c}' | median)")
done
printf '%-5s %10s %10s %10s %10s %10s %10s\n' median "${cols[@]}"
