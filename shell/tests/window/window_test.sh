#!/usr/bin/env bash
# The real binary in a real window (Xvfb 1920 x 1080, a private D-Bus session
# and private HOME/XDG directories): start-up, the window, the menu, the page,
# and every way the process ends.
#
#   window_test.sh BINARY normal|automation
#
# "automation" is a KOVA_AUTOMATION build: it is started as WebKitWebDriver
# starts it ("--automation"); it stays unique within the private D-Bus session. Screenshots go to
# $KOVA_ARTIFACTS (default: ./artifacts/window).
# shellcheck source-path=SCRIPTDIR disable=SC2016  # single quotes are for bash -c
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
binary=$(realpath "$1")
mode=${2:-normal}
artifacts=${KOVA_ARTIFACTS:-$PWD/artifacts}/window
mkdir -p "$artifacts"
# shellcheck source=../../../tests/desktop/session.sh
. "$here/../../../tests/desktop/session.sh"
# shellcheck source=checks.sh
. "$here/checks.sh"

app_id=com.tqharbor.desktop
args=()
[ "$mode" = automation ] && args=(--automation)
show_log() { [ -s "$KOVA_LOG" ] && sed 's/^/    | /' "$KOVA_LOG" | head -n 20; }
web_process() { pgrep -P "$KOVA_PID" -x WebKitWebProces | head -n1; }
environ_of() { [ -n "$1" ] && tr '\0' '\n' <"/proc/$1/environ"; }
# started_without PID NAME…: none of the variables was in the process's environment
started_without() {
  local env pid=$1 name
  shift
  env=$(environ_of "$pid") || return 1
  for name; do ! grep -q "^$name=" <<<"$env" || return 1; done
}
# started_with PID NAME=VALUE…: every one of them was, exactly so
started_with() {
  local env pid=$1 entry
  shift
  env=$(environ_of "$pid") || return 1
  for entry; do grep -qxF -- "$entry" <<<"$env" || return 1; done
}

# Starts a copy of the binary under another name, waits for its window and
# sets WINDOW. A copy proves that nothing depends on the file's name.
launch() {
  cp "$binary" "$SESSION_DIR/renamed-client"
  kova_start "$SESSION_DIR/renamed-client" "${args[@]}"
  if WINDOW=$(kova_window); then
    xdotool windowfocus --sync "$WINDOW" 2>/dev/null || true
    return 0
  fi
  fail "the window appears" "no visible window titled Kova within 30 s"
  show_log
  return 1
}

# Waits until the page area of WINDOW shows more than a few colours.
wait_for_page() {
  local i colours=0
  for ((i = 0; i < 300; i++)); do
    colours=$(page_colours "$WINDOW")
    [ "${colours:-0}" -gt 16 ] && return 0
    sleep 0.1
  done
  return 1
}

ends_with() { # ends_with NAME STATUS: the started process ends with STATUS within 20 s
  kova_wait_exit 20
  if [ "$KOVA_STATUS" = "$2" ]; then pass "$1"; else
    fail "$1" "status $KOVA_STATUS"
    show_log
  fi
  # shellcheck disable=SC2034  # read by session_stop
  KOVA_PID=""
}

session_start || exit 1

# --- failures at start-up ---------------------------------------------------
out=$(env -u DISPLAY -u WAYLAND_DISPLAY timeout 20 "$binary" "${args[@]}" 2>&1)
status=$?
if [ "$status" = 101 ] && grep -q "display" <<<"$out"; then
  pass "without a display the process ends with 101 and says why"
else
  fail "without a display the process ends with 101 and says why" "status $status, output: $out"
fi

# Arguments are addresses, never options: one that is no address is dropped
# by the deep-link service, so it cannot change how the process starts.
out=$(env -u DISPLAY -u WAYLAND_DISPLAY timeout 20 "$binary" "${args[@]}" --no-such-option 2>&1)
status=$?
if [ "$status" = 101 ] && grep -q "display" <<<"$out"; then
  pass "an argument is no option: without a display it still ends with 101 for the display"
else
  fail "an argument is no option: without a display it still ends with 101 for the display" \
    "status $status: $out"
fi

# --- the window, the page, the menu; Ctrl+W ------------------------------------
# A data directory left readable by others (as earlier versions made it) is
# closed at start.
mkdir -p "$XDG_DATA_HOME/$app_id" && chmod 755 "$XDG_DATA_HOME/$app_id"
if launch; then
  geometry=$(xwininfo -id "$WINDOW")
  width=$(awk '/^  Width:/ {print $2}' <<<"$geometry")
  height=$(awk '/^  Height:/ {print $2}' <<<"$geometry")
  x=$(awk '/Absolute upper-left X:/ {print $4}' <<<"$geometry")
  y=$(awk '/Absolute upper-left Y:/ {print $4}' <<<"$geometry")
  # The page is 1280 x 820 (the e2e tests read it from the page); the window
  # adds its menu bar above it and nothing beside it.
  check "the window is 1280 wide and taller than 820 by its menu bar" \
    [ "$width" = 1280 -a "$height" -gt 820 -a "$height" -lt 900 ]
  check "the window is centred on the screen" \
    [ "$x,$y" = "$(((SCREEN_W - width) / 2)),$(((SCREEN_H - height) / 2))" ]

  hints=$(xprop -id "$WINDOW" WM_NORMAL_HINTS _GTK_APPLICATION_ID WM_CLASS _NET_WM_ICON)
  check "the window cannot be made smaller than 1040 x 700 plus its menu bar" \
    grep -q "minimum size: 1040 by $((700 + height - 820))" <<<"$hints"
  check "the window has no maximum size" bash -c '! grep -q "maximum size" <<<"$1"' _ "$hints"
  check "the window belongs to $app_id" grep -q "_GTK_APPLICATION_ID(UTF8_STRING) = \"$app_id\"" <<<"$hints"
  check "the window carries the 32 x 32 icon" grep -q "Icon (32 x 32)" <<<"$hints"
  check "the window class is $app_id, as the desktop entry's StartupWMClass says" \
    grep -q "WM_CLASS(STRING) = \"$app_id\", \"$app_id\"" <<<"$hints"

  if wait_for_page; then
    pass "the page is shown (not blank)"
  else
    fail "the page is shown (not blank)" "the page area has $(page_colours "$WINDOW") colours"
    show_log
  fi
  sleep 2 # let the first view settle
  import -silent -window "$WINDOW" "$artifacts/window.png"

  # The window draws no GL: neither GTK nor WebKit loads the software GL
  # stack into the shell, while the web process, which needs EGL, is started
  # with the environment the shell was.
  check "the shell's process loads no GL driver" \
    bash -c '! grep -qE "swrast_dri|libLLVM|libGLX_mesa|libEGL_mesa" "/proc/$1/maps"' _ "$KOVA_PID"
  web=$(web_process)
  check "the web process is started without the shell's GL overrides" \
    started_without "$web" GDK_GL __EGL_VENDOR_LIBRARY_FILENAMES

  check "website data lives under the application id, whatever the binary is called" \
    [ -d "$XDG_DATA_HOME/$app_id" -a ! -e "$XDG_DATA_HOME/renamed-client" ]
  check "the data and cache directories are the user's alone (0700)" \
    [ "$(stat -c %a "$XDG_DATA_HOME/$app_id" "$XDG_CACHE_HOME/$app_id")" = $'700\n700' ]
  open_to_others=$(find "$XDG_DATA_HOME/$app_id" "$XDG_CACHE_HOME/$app_id" -perm /077)
  check "nothing WebKit made there is open to others: ${open_to_others:-none}" [ -z "$open_to_others" ]

  # Zoom shortcuts: Ctrl with plus, equals and zero, Ctrl with the wheel
  # (up, while the page is at its top, so nothing scrolls) must not zoom.
  # The page animates slightly, so allow a few changed pixels.
  import -silent -window "$WINDOW" "$SESSION_DIR/before-zoom.png"
  xdotool key --clearmodifiers ctrl+plus ctrl+equal ctrl+plus ctrl+0
  xdotool mousemove --window "$WINDOW" 640 450 keydown ctrl click --repeat 3 4 keyup ctrl
  sleep 1
  import -silent -window "$WINDOW" "$SESSION_DIR/after-zoom.png"
  changed=$(compare -metric AE -fuzz 5% "$SESSION_DIR/before-zoom.png" \
    "$SESSION_DIR/after-zoom.png" null: 2>&1 | cut -d' ' -f1)
  check "Ctrl+plus, Ctrl+0 and Ctrl with the wheel do not zoom the page" \
    [ "${changed%.*}" -lt $((1280 * 820 / 50)) ]

  # The application menu opens with F10; its first item is About.
  xdotool key F10
  sleep 0.5
  import -silent -window root -crop 600x300+$(((SCREEN_W - 1280) / 2))+$(((SCREEN_H - 820) / 2)) \
    "$artifacts/application-menu.png"
  xdotool key Down Return
  about=""
  for ((i = 0; i < 50; i++)); do
    about=$(xdotool search --onlyvisible --name '^About Kova$' 2>/dev/null | head -n1)
    [ -n "$about" ] && break
    sleep 0.1
  done
  if [ -n "$about" ]; then
    pass "About Kova opens the About panel"
    sleep 0.5
    import -silent -window "$about" "$artifacts/about.png"
    python3 "$here/wm_close.py" "$about"
    for ((i = 0; i < 50; i++)); do
      xdotool search --onlyvisible --name '^About Kova$' >/dev/null 2>&1 || break
      sleep 0.1
    done
    check "the About panel closes" bash -c '! xdotool search --onlyvisible --name "^About Kova\$" >/dev/null 2>&1'
  else
    fail "About Kova opens the About panel"
  fi

  # A second start hands over to the running instance and ends at once, in
  # automation builds too (unique within the session's bus); with an address
  # it hands that over. Either way one window stays.
  for second in "" "kova://e2e-no-such-host"; do
    out=$(timeout 20 "$binary" ${second:+"$second"} 2>&1)
    status=$?
    windows=$(xdotool search --onlyvisible --name '^Kova$' 2>/dev/null | wc -l)
    check "a second start${second:+ with an address} hands over to the first and ends with 0" \
      [ "$status" = 0 ]
    [ "$status" = 0 ] || echo "# $out"
    check "after a second start${second:+ with an address} there is still one window" \
      [ "$windows" = 1 ]
  done

  xdotool windowfocus --sync "$WINDOW" 2>/dev/null || true
  xdotool key --clearmodifiers ctrl+w
  ends_with "Ctrl+W (Close Window) ends the process with 0" 0
fi

# --- nothing from outside reaches the page: the inspector variables --------------
free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
not_listening() { ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
window_count() { xdotool search --onlyvisible --name '.' 2>/dev/null | wc -l; }

# Started as a user would (an automation build too, when not started by the
# driver), with both inspector servers asked for: neither listens.
inspector=$(free_port)
inspector_http=$(free_port)
saved_args=("${args[@]}")
args=()
# The user's own GL variables reach the web process unchanged.
egl_vendors=/usr/share/glvnd/egl_vendor.d/50_mesa.json
if WEBKIT_INSPECTOR_SERVER=127.0.0.1:$inspector WEBKIT_INSPECTOR_HTTP_SERVER=127.0.0.1:$inspector_http \
  GDK_GL=software-draw __EGL_VENDOR_LIBRARY_FILENAMES=$egl_vendors launch; then
  if wait_for_page; then pass "the page is shown with the user's GL variables set"; else
    fail "the page is shown with the user's GL variables set"
    show_log
  fi
  sleep 1
  web=$(web_process)
  check "the web process gets the user's GL variables as they were" \
    started_with "$web" GDK_GL=software-draw "__EGL_VENDOR_LIBRARY_FILENAMES=$egl_vendors"
  check "with WEBKIT_INSPECTOR_SERVER set nothing listens on its port" not_listening "$inspector"
  check "with WEBKIT_INSPECTOR_HTTP_SERVER set nothing listens on its port" not_listening "$inspector_http"

  # No key and no context-menu item opens the developer tools: no new window,
  # the page unchanged (the inspector would open docked in it or beside it).
  windows_before=$(window_count)
  import -silent -window "$WINDOW" "$SESSION_DIR/before-inspector.png"
  xdotool key --clearmodifiers F12 ctrl+shift+i ctrl+shift+c ctrl+shift+j
  # The context menu's last item is where "Inspect Element" would be.
  xdotool mousemove --window "$WINDOW" 640 600 click 3
  sleep 0.5
  import -silent -window root "$artifacts/context-menu.png"
  xdotool key Up Return
  sleep 2
  import -silent -window "$WINDOW" "$SESSION_DIR/after-inspector.png"
  changed=$(compare -metric AE -fuzz 5% "$SESSION_DIR/before-inspector.png" \
    "$SESSION_DIR/after-inspector.png" null: 2>&1 | cut -d' ' -f1)
  check "no key or context-menu item opens the developer tools" \
    [ "$(window_count)" = "$windows_before" -a "${changed%.*}" -lt $((1280 * 820 / 50)) ]
  kill -TERM "$KOVA_PID" 2>/dev/null
  kova_wait_exit 20
  KOVA_PID=""
fi
args=("${saved_args[@]}")

if [ "$mode" = automation ]; then
  # Started as the driver starts it: the driver's own inspector channel stays,
  # the HTTP server does not.
  inspector_http=$(free_port)
  if WEBKIT_INSPECTOR_HTTP_SERVER=127.0.0.1:$inspector_http launch; then
    wait_for_page || true
    sleep 1
    check "a driver's start does not open the HTTP inspector either" not_listening "$inspector_http"
    kill -TERM "$KOVA_PID" 2>/dev/null
    kova_wait_exit 20
    KOVA_PID=""
  fi
fi

# --- the About panel's contents; Quit ----------------------------------------------
# Started with its accessibility bridge on, so the panel can be read back, and
# the accessibility bus running: the private bus starts no service by itself.
session_accessibility || fail "the accessibility bus starts" "no owner of org.a11y.Bus"
if NO_AT_BRIDGE=0 launch; then
  xdotool key F10
  sleep 0.5
  xdotool key Down Return
  out=$(timeout 30 /usr/bin/python3 "$here/about_panel.py" 2>&1)
  check "the About panel shows the icon, \"Kova\", \"0.9.1\" and its Close button, nothing else" \
    [ $? = 0 ]
  [ -n "$out" ] && echo "# $out"
  about=$(xdotool search --onlyvisible --name '^About Kova$' 2>/dev/null | head -n1)
  [ -n "$about" ] && python3 "$here/wm_close.py" "$about"
  sleep 0.5
  xdotool windowfocus --sync "$WINDOW" 2>/dev/null || true
  xdotool key --clearmodifiers ctrl+q
  ends_with "Ctrl+Q (Quit Kova) ends the process with 0" 0
fi

# --- the window manager's close button ----------------------------------------------
if launch; then
  wait_for_page || true
  python3 "$here/wm_close.py" "$WINDOW"
  ends_with "closing the window from the window manager ends the process with 0" 0
fi

session_stop
if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed; screenshots in $artifacts"
  exit 1
fi
echo "all checks passed; screenshots in $artifacts"
