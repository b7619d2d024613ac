#!/usr/bin/env bash
# shellcheck disable=SC2034  # KOVA_* are read by the sourcing scripts
# A private desktop session for running the real binary: its own display
# server (Xvfb 1920 x 1080, or a headless Weston of the same size), its own
# D-Bus session bus and its own HOME, XDG directories and shader cache, so no
# run touches the user's data or another run. The one way every test and
# benchmark gets a desktop: shell scripts source this file, other programs run
# it (below).
#
# The bus activates nothing (session-bus.conf): a service on it, such as the
# accessibility bus or a keyring, is there because the session's user started
# it.
#
# Sourced:
#   session_start [x11|wayland]  start the display server and the bus, export the environment
#   session_dirs ROOT          make and export HOME, the XDG directories and the shader cache under ROOT
#   session_accessibility      start the accessibility bus, as a user's desktop has it running
#   session_screenshot PATH    a PNG of the whole screen
#   kova_start BINARY [ARG…]   start the binary in its own process group; sets KOVA_PID
#   kova_window                the id of the visible window titled "Kova" (waits)
#   kova_wait_exit SECONDS     wait for the binary to end; sets KOVA_STATUS (124: timed out)
#   page_colours WINDOW        distinct colours of the page area (below the menu bar)
#   session_stop               stop everything that was started (also on EXIT)
#
# Run:
#   session.sh start [x11|wayland] [accessibility]
#                                   start a session (with the accessibility bus), print its
#                                   environment as NAME=VALUE lines and leave it running;
#                                   SESSION_GROUPS lists the process groups to end and
#                                   SESSION_DIR the folder to remove when done
#   session.sh home ROOT            make the directories of session_dirs; print them
#   session.sh screenshot PATH      session_screenshot, in the session of the environment

_SESSION_HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
SCREEN_W=1920
SCREEN_H=1080
MENU_BAR_H=40 # the page area starts below this many pixels of the window

_session_pids=()
KOVA_PID=""
KOVA_STATUS=""

_SESSION_VARS=(HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_CONFIG_HOME XDG_STATE_HOME XDG_RUNTIME_DIR MESA_SHADER_CACHE_DIR)

session_dirs() {
  local root=$1
  export HOME="$root/home"
  export XDG_DATA_HOME="$root/data" XDG_CACHE_HOME="$root/cache"
  export XDG_CONFIG_HOME="$root/config" XDG_STATE_HOME="$root/state"
  export XDG_RUNTIME_DIR="$root/runtime" MESA_SHADER_CACHE_DIR="$root/cache/mesa"
  local name
  # private to the user, as a runtime directory must be (mkdir's mode would pass the umask)
  for name in "${_SESSION_VARS[@]}"; do
    mkdir -p "${!name}" && chmod 700 "${!name}" || return 1
  done
}

# Starts a command as the leader of its own process group, fed nothing and
# writing to LOG; the group is ended by session_stop.
_session_spawn() { # LOG COMMAND [ARG…]
  local log=$1
  shift
  setsid "$@" </dev/null >"$log" 2>&1 &
  _session_pids+=($!)
}

_session_wait_for() { # WHAT PID TEST…: polls TEST for up to 10 s while PID lives
  local what=$1 pid=$2 i
  shift 2
  for ((i = 0; i < 200; i++)); do
    "$@" && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  "$@" && return 0
  echo "$what did not start" >&2
  return 1
}

_session_xvfb() {
  # Xvfb picks a free display number and writes it to fd 3.
  _session_spawn "$SESSION_DIR/xvfb.log" Xvfb -displayfd 3 -screen 0 "${SCREEN_W}x${SCREEN_H}x24" \
    -nolisten tcp -noreset 3>"$SESSION_DIR/display"
  _session_wait_for Xvfb "${_session_pids[-1]}" test -s "$SESSION_DIR/display" || return 1
  DISPLAY=":$(head -n1 "$SESSION_DIR/display")"
  export DISPLAY GDK_BACKEND=x11
}

# Weston with its headless back end and the CPU renderer (so screenshots show
# the windows), its desktop shell, and no X server at all. The socket is named
# by its full path, so clients with their own XDG_RUNTIME_DIR find it.
_session_weston() {
  local socket="$XDG_RUNTIME_DIR/wayland-kova"
  # --debug lets weston-screenshooter take screenshots
  _session_spawn /dev/null weston --backend=headless-backend.so --socket=wayland-kova \
    --width="$SCREEN_W" --height="$SCREEN_H" --use-pixman --idle-time=0 --no-config --debug \
    --log="$SESSION_DIR/weston.log"
  _session_wait_for weston "${_session_pids[-1]}" test -S "$socket" -a -e "$socket.lock" || return 1
  export WAYLAND_DISPLAY=$socket GDK_BACKEND=wayland
}

session_start() {
  local kind=${1:-x11}
  case $kind in
    x11 | wayland) ;;
    *)
      echo "session_start: the display is x11 or wayland, not $kind" >&2
      return 1
      ;;
  esac
  SESSION_DIR=$(mktemp -d "${TMPDIR:-/tmp}/kova-session.XXXXXX")
  trap session_stop EXIT
  session_dirs "$SESSION_DIR" || return 1
  unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
  # no accessibility bus: nothing here uses it, and it would outlive the client
  export NO_AT_BRIDGE=1
  if [ "$kind" = x11 ]; then _session_xvfb || return 1; else _session_weston || return 1; fi

  _session_spawn "$SESSION_DIR/dbus.log" dbus-daemon --config-file="$_SESSION_HERE/session-bus.conf" \
    --nofork --nopidfile --print-address=3 3>"$SESSION_DIR/bus"
  _session_wait_for dbus-daemon "${_session_pids[-1]}" test -s "$SESSION_DIR/bus" || return 1
  DBUS_SESSION_BUS_ADDRESS="$(head -n1 "$SESSION_DIR/bus")"
  export DBUS_SESSION_BUS_ADDRESS
}

_session_name_owned() { # NAME: someone owns NAME on the session bus
  dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q true
}

# GTK's accessibility bridge and AT-SPI readers find the accessibility bus by
# asking the session bus for org.a11y.Bus; nothing would start it on demand.
session_accessibility() {
  _session_spawn "$SESSION_DIR/at-spi.log" /usr/libexec/at-spi-bus-launcher --launch-immediately
  _session_wait_for at-spi-bus-launcher "${_session_pids[-1]}" _session_name_owned org.a11y.Bus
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

session_screenshot() {
  if [ -n "${WAYLAND_DISPLAY:-}" ]; then
    # a Wayland client cannot see the screen: the compositor's own screenshot,
    # which weston-screenshooter names by the time in its working directory
    local dir
    dir=$(mktemp -d "${TMPDIR:-/tmp}/kova-shot.XXXXXX") || return 1
    (cd "$dir" && weston-screenshooter >/dev/null 2>&1) && mv "$dir"/*.png "$1" 2>/dev/null
    local status=$?
    rm -rf "$dir"
    return "$status"
  fi
  import -silent -window root "$1"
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

_session_print() { # NAME…: NAME=VALUE for each one set
  local name
  for name; do
    if [ -n "${!name+set}" ]; then printf '%s=%s\n' "$name" "${!name}"; fi
  done
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -u
  case ${1:-} in
    start)
      case ${3:-} in
        "" | accessibility) ;;
        *)
          echo "session.sh start: the one option is accessibility, not $3" >&2
          exit 2
          ;;
      esac
      if ! session_start "${2:-x11}" || { [ -n "${3:-}" ] && ! session_accessibility; }; then
        session_stop
        exit 1
      fi
      trap - EXIT
      SESSION_GROUPS="${_session_pids[*]}"
      _session_print SESSION_DIR SESSION_GROUPS DISPLAY WAYLAND_DISPLAY GDK_BACKEND \
        DBUS_SESSION_BUS_ADDRESS NO_AT_BRIDGE "${_SESSION_VARS[@]}"
      ;;
    home)
      session_dirs "${2:?a folder}" && _session_print "${_SESSION_VARS[@]}"
      ;;
    screenshot)
      session_screenshot "${2:?a file}"
      ;;
    *)
      echo "usage: session.sh start [x11|wayland] [accessibility] | home ROOT | screenshot PATH" >&2
      exit 2
      ;;
  esac
fi
