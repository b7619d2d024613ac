# shellcheck shell=bash disable=SC2034  # KOVA_* are read by the sourcing scripts
# A private desktop session for running the real binary: its own Xvfb
# screen (1920 x 1080), its own D-Bus session bus and its own HOME, XDG
# directories and shader cache, so no run touches the user's data or another
# run. Sourced by window_test.sh and scripts/bench-startup.sh.
#
#   session_start              start Xvfb and the bus, export the environment
#   kova_start BINARY [ARG…]   start the binary in its own process group; sets KOVA_PID
#   kova_window                the id of the visible window titled "Kova" (waits)
#   kova_wait_exit SECONDS     wait for the binary to end; sets KOVA_STATUS (124: timed out)
#   page_colours WINDOW        distinct colours of the page area (below the menu bar)
#   session_stop               stop everything that was started (also on EXIT)

SCREEN_W=1920
SCREEN_H=1080
MENU_BAR_H=40 # the page area starts below this many pixels of the window

_session_pids=()
KOVA_PID=""
KOVA_STATUS=""

session_start() {
  SESSION_DIR=$(mktemp -d "${TMPDIR:-/tmp}/kova-session.XXXXXX")
  mkdir -p "$SESSION_DIR"/{home,data,cache,config,state,runtime,shader}
  chmod 700 "$SESSION_DIR/runtime"
  export HOME="$SESSION_DIR/home"
  export XDG_DATA_HOME="$SESSION_DIR/data" XDG_CACHE_HOME="$SESSION_DIR/cache"
  export XDG_CONFIG_HOME="$SESSION_DIR/config" XDG_STATE_HOME="$SESSION_DIR/state"
  export XDG_RUNTIME_DIR="$SESSION_DIR/runtime" MESA_SHADER_CACHE_DIR="$SESSION_DIR/shader"
  unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
  export GDK_BACKEND=x11 NO_AT_BRIDGE=1

  # Xvfb picks a free display number and writes it to fd 3.
  setsid Xvfb -displayfd 3 -screen 0 "${SCREEN_W}x${SCREEN_H}x24" -nolisten tcp \
    3>"$SESSION_DIR/display" >"$SESSION_DIR/xvfb.log" 2>&1 &
  _session_pids+=($!)
  local i
  for ((i = 0; i < 100; i++)); do
    [ -s "$SESSION_DIR/display" ] && break
    sleep 0.05
  done
  [ -s "$SESSION_DIR/display" ] || { echo "Xvfb did not start" >&2; return 1; }
  DISPLAY=":$(head -n1 "$SESSION_DIR/display")"
  export DISPLAY

  setsid dbus-daemon --session --nofork --nopidfile --print-address=3 \
    3>"$SESSION_DIR/bus" >"$SESSION_DIR/dbus.log" 2>&1 &
  _session_pids+=($!)
  for ((i = 0; i < 100; i++)); do
    [ -s "$SESSION_DIR/bus" ] && break
    sleep 0.05
  done
  [ -s "$SESSION_DIR/bus" ] || { echo "dbus-daemon did not start" >&2; return 1; }
  DBUS_SESSION_BUS_ADDRESS="$(head -n1 "$SESSION_DIR/bus")"
  export DBUS_SESSION_BUS_ADDRESS
  trap session_stop EXIT
}

# Each process group started here is ended by its id, never by name.
session_stop() {
  local pid
  for pid in ${KOVA_PID:+"$KOVA_PID"} "${_session_pids[@]}"; do
    kill -TERM -- "-$pid" 2>/dev/null || true
  done
  sleep 0.2
  for pid in ${KOVA_PID:+"$KOVA_PID"} "${_session_pids[@]}"; do
    kill -KILL -- "-$pid" 2>/dev/null || true
  done
  _session_pids=()
  KOVA_PID=""
  if [ -n "${SESSION_DIR:-}" ]; then rm -rf "$SESSION_DIR"; fi
  SESSION_DIR=""
  return 0
}

kova_start() {
  KOVA_LOG="$SESSION_DIR/kova.$(date +%s%N).log"
  setsid "$@" >"$KOVA_LOG" 2>&1 &
  KOVA_PID=$!
  _session_pids+=("$KOVA_PID")
}

# Prints the id of the visible window titled "Kova"; fails after 30 s.
kova_window() {
  local id i
  for ((i = 0; i < 600; i++)); do
    id=$(xdotool search --onlyvisible --name '^Kova$' 2>/dev/null | head -n1)
    if [ -n "$id" ]; then
      echo "$id"
      return 0
    fi
    sleep 0.05
  done
  return 1
}

kova_wait_exit() {
  local seconds=$1 i
  for ((i = 0; i < seconds * 20; i++)); do
    if ! kill -0 "$KOVA_PID" 2>/dev/null; then
      wait "$KOVA_PID" && KOVA_STATUS=0 || KOVA_STATUS=$?
      return 0
    fi
    sleep 0.05
  done
  KOVA_STATUS=124
  return 1
}

# Distinct colours in the page area of a window (everything below the menu bar).
page_colours() {
  import -silent -window "$1" png:- 2>/dev/null |
    convert png:- -crop "+0+$MENU_BAR_H" +repage -format '%k' info: 2>/dev/null || echo 0
}

# Resident memory (kB) of a process and all its descendants (the web and
# network processes of WebKit), read from /proc.
tree_rss_kb() {
  local root=$1 total=0 pid rss
  local -a queue=("$root") children
  while [ ${#queue[@]} -gt 0 ]; do
    pid=${queue[0]}
    queue=("${queue[@]:1}")
    rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status" 2>/dev/null || true)
    total=$((total + ${rss:-0}))
    read -r -a children <<<"$(cat /proc/"$pid"/task/*/children 2>/dev/null)"
    queue+=("${children[@]}")
  done
  echo "$total"
}
