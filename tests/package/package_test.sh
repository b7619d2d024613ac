#!/usr/bin/env bash
# The Debian package of the release profile, checked without touching the
# machine's installation. First what a newcomer's `make run` asks for: the run
# set alone, and a configuration that looks up no test framework. Then the
# package, built twice as `make package` builds it (scripts/package.sh): from
# this source and from a copy of it in another folder, later, under another
# umask, time zone and locale; the two must be the same bytes. Its contents,
# control data and manual page are checked, lintian must find no error and no
# warning, and the program hardened (immediate binding, fortified functions),
# and the desktop entry and AppStream validators must accept it; then
# it is unpacked into a throw-away root that a private desktop session (Xvfb,
# D-Bus, HOME and XDG directories of its own) uses as its data directory, as
# an installed package would be used: the kova: scheme's handler is the entry,
# and the entry's Exec line starts the client with the window class and icon
# the entry names.
#
#   package_test.sh              the release package, built twice (a few minutes)
#   package_test.sh BUILD_DIR    the package of a built tree instead, built once
#
# The release builds take an example service origin. Screenshots and
# lintian's report go to $KOVA_ARTIFACTS/package (default: ./artifacts/package),
# and both packages too when they differ.
# shellcheck source-path=SCRIPTDIR
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
artifacts=${KOVA_ARTIFACTS:-$PWD/artifacts}/package
mkdir -p "$artifacts"
# shellcheck source=unpack.sh
. "$here/unpack.sh"
# shellcheck source=../desktop/session.sh
. "$repo/tests/desktop/session.sh"
# shellcheck source=../../shell/tests/window/checks.sh
. "$repo/shell/tests/window/checks.sh"

app_id=com.tqharbor.desktop
entry_name=$app_id.desktop
same() { # same NAME EXPECTED ACTUAL
  if [ "$2" = "$3" ]; then pass "$1"; else fail "$1" "expected \"$2\", got \"$3\""; fi
}

work=$(mktemp -d "${TMPDIR:-/tmp}/kova-package.XXXXXX")
trap 'rm -rf "$work"' EXIT

# One line per part of a package: every member of its data and control
# archives with mode, owner, size, time and a hash of the content, then the
# archives themselves (the ar members).
package_listing() { # package_listing DEB SCRATCH
  local deb=$1 dir=$2 part label mode owner size day time name hash
  for part in fsys ctrl; do
    label=data
    [ "$part" = ctrl ] && label=control
    mkdir -p "$dir/$part"
    dpkg-deb "--$part-tarfile" "$deb" | tar -C "$dir/$part" -x
    dpkg-deb "--$part-tarfile" "$deb" | tar -tv --full-time |
      while read -r mode owner size day time name; do
        hash=-
        [ -f "$dir/$part/$name" ] && hash=$(sha256sum <"$dir/$part/$name" | cut -c1-16)
        echo "$label $name $mode $owner $size $day $time $hash"
      done
  done
  ar tv "$deb" | awk '{print "ar", $NF, $0}'
}

# Names the first member that differs between two packages, as each has it;
# diffoscope, where it is installed, says more.
describe_difference() { # describe_difference DEB1 DEB2
  local member
  package_listing "$1" "$work/listing1" >"$work/listing1.txt"
  package_listing "$2" "$work/listing2" >"$work/listing2.txt"
  member=$(diff "$work/listing1.txt" "$work/listing2.txt" | grep -m1 '^[<>]' | awk '{print $2, $3}')
  echo "first differing file: $member"
  echo "    first build:  $(awk -v m="$member" '$1 " " $2 == m' "$work/listing1.txt" | grep . || echo absent)"
  echo "    second build: $(awk -v m="$member" '$1 " " $2 == m' "$work/listing2.txt" | grep . || echo absent)"
  if command -v diffoscope >/dev/null; then
    diffoscope --text - "$1" "$2" 2>&1 | head -n 40
  fi
}

if [ $# -gt 0 ]; then
  deb=$(make_package "$(realpath "$1")" "$work/out") || exit 1
else
  # --- make run: the run set, and no test framework in its configuration -------------
  plan=$(make --no-print-directory -s -n -C "$repo" run BUILD="$work/run-tree")
  same "make run asks apt for the run set alone" "scripts/bootstrap.sh run" \
    "$(grep -o 'scripts/bootstrap\.sh.*' <<<"$plan")"
  configure=$(grep '^cmake -S' <<<"$plan")
  # A REQUIRED lookup of a disabled package stops CMake.
  check "make run's configuration needs no test framework (GoogleTest and Google Benchmark disabled)" \
    bash -c "cd \"\$1\" && $configure -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
      -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >\"\$2\" 2>&1" _ "$repo" "$work/run-configure.log"

  # --- the release package, twice ------------------------------------------------------
  # The copy has the working tree's files (untracked ones too), the same
  # history (a .git file that points at it) and the same npm packages.
  copy="$work/source"
  mkdir -p "$copy"
  (cd "$repo" && git ls-files -z --cached --others --exclude-standard |
    tar --null --ignore-failed-read -T - -cf -) | tar -C "$copy" -xf -
  echo "gitdir: $(git -C "$repo" rev-parse --absolute-git-dir)" >"$copy/.git"
  ln -s "$repo/node_modules" "$copy/node_modules"
  export KOVA_SERVICE_ORIGIN=https://kova.example.com
  debs=()
  for run in first second; do
    started=$SECONDS
    if [ "$run" = first ]; then
      (cd "$repo" && scripts/package.sh "$work/$run") >"$work/$run.log" 2>&1
    else
      (cd "$copy" && umask 077 && TZ=Pacific/Kiritimati LC_ALL=C.UTF-8 \
        scripts/package.sh "$work/$run") >"$work/$run.log" 2>&1
    fi || {
      fail "make package builds the release package ($run build)" "$(tail -n 20 "$work/$run.log")"
      exit 1
    }
    debs+=("$(tail -n1 "$work/$run.log")")
    echo "# $run release build and package: $((SECONDS - started)) s"
  done
  if cmp -s "${debs[0]}" "${debs[1]}"; then
    pass "two builds in different folders, at different times, give the same bytes"
  else
    fail "two builds in different folders, at different times, give the same bytes" \
      "$(describe_difference "${debs[0]}" "${debs[1]}")"
    cp "${debs[0]}" "$artifacts/first.deb"
    cp "${debs[1]}" "$artifacts/second.deb"
  fi
  deb=${debs[0]}
fi
echo "# $(basename "$deb"): $(stat -c %s "$deb") bytes"

expected_files="./usr/bin/kova
./usr/share/applications/$entry_name
./usr/share/doc/kova/changelog.gz
./usr/share/doc/kova/copyright
./usr/share/icons/hicolor/128x128/apps/$app_id.png
./usr/share/icons/hicolor/128x128@2/apps/$app_id.png
./usr/share/icons/hicolor/32x32/apps/$app_id.png
./usr/share/man/man1/kova.1.gz
./usr/share/metainfo/$app_id.metainfo.xml"
contents=$(dpkg-deb --contents "$deb")
same "the package holds the program, its manual page, the entry, the metadata, the icons and the docs" \
  "$expected_files" "$(awk '$1 !~ /^d/ {print $6}' <<<"$contents" | LC_ALL=C sort)"
check "the program is /usr/bin/kova, executable, owned by root" \
  grep -Eq '^-rwxr-xr-x root/root .* \./usr/bin/kova$' <<<"$contents"
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/bin/kova >"$work/binary"
check "the program is stripped" bash -c '! file -L "$1" | grep -q "not stripped"' _ "$work/binary"

same "the package is kova 0.9.1" "kova 0.9.1" "$(dpkg-deb -f "$deb" Package) $(dpkg-deb -f "$deb" Version)"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libgtk-3-0 libwebkit2gtk-4.1-0 libbrotli1 libsecret-1-0 libc6 xdg-utils; do
  check "it depends on $library (libraries found by dpkg-shlibdeps; xdg-utils, the opener)" \
    grep -Eq "(^|, )$library( |,|$)" <<<"$depends"
done
control=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed 's|^\./||' | grep -v '^$' | LC_ALL=C sort | tr '\n' ' ')
same "no maintainer scripts: the triggers refresh the databases, and removal leaves user data alone" \
  "control md5sums " "$control"

homepage=$(sed -n 's|.*<url type="homepage">\([^<]*\)</url>.*|\1|p' "$repo/packaging/linux/$app_id.metainfo.xml")
manual=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/man/man1/kova.1.gz | gzip -dc)
same "the control data's home page is the AppStream metadata's" "$homepage" "$(dpkg-deb -f "$deb" Homepage)"
check "the manual page names that home page" grep -qxF ".UR $homepage" <<<"$manual"

lintian_log="$artifacts/lintian.txt"
if lintian --pedantic --display-info --fail-on error,warning --tag-display-limit 0 "$deb" >"$lintian_log" 2>&1; then
  pass "lintian reports no error and no warning ($(grep -Ec '^[IP]:' "$lintian_log") pedantic and informational tags, in $lintian_log)"
else
  fail "lintian reports no error and no warning" "$(grep -E '^[EW]:' "$lintian_log" | head -n 10)"
fi
# scripts/package.sh builds with Debian's hardening flags; a tree built
# otherwise (BUILD_DIR) has none of them.
if [ $# -eq 0 ]; then
  same "lintian finds the program hardened: immediate binding and fortified functions" "" \
    "$(grep -Eo 'hardening-no-(bindnow|fortify-functions)' "$lintian_log" | LC_ALL=C sort -u | xargs)"
fi

# --- unpacked into a throw-away root --------------------------------------------------
root="$work/root"
unpack_package "$deb" "$root"
entry="$root/usr/share/applications/$entry_name"
check "desktop-file-validate accepts the entry" desktop-file-validate "$entry"
if out=$(appstreamcli validate --no-net --explain "$root/usr/share/metainfo/$app_id.metainfo.xml" 2>&1); then
  pass "appstreamcli validate accepts the metadata"
else
  fail "appstreamcli validate accepts the metadata" "$out"
fi
key() { sed -n "s/^$1=//p" "$entry" | head -n1; }
same "the entry starts kova with the address as its argument" "kova %u" "$(key Exec)"
same "the entry declares the kova: scheme" "x-scheme-handler/kova;" "$(key MimeType)"
same "the entry's icon is named by the application id" "$app_id" "$(key Icon)"
same "the entry's window class is the application id" "$app_id" "$(key StartupWMClass)"
check "the entry is listed for x-scheme-handler/kova in the desktop database" \
  grep -q "^x-scheme-handler/kova=$entry_name;" "$root/usr/share/applications/mimeinfo.cache"

# --- a private desktop session that uses the unpacked root ---------------------------
session_start
trap 'session_stop; rm -rf "$work"' EXIT
use_package_root "$root" "$work"

same "xdg-mime names the entry as the kova: handler" "$entry_name" \
  "$(xdg-mime query default x-scheme-handler/kova 2>&1)"

# GLib's launcher reads the entry's Exec line and finds kova on PATH, as a
# desktop's menu does.
kova_start gio launch "$entry"
if WINDOW=$(kova_window); then
  pid=$(xdotool getwindowpid "$WINDOW")
  same "the window belongs to the unpacked /usr/bin/kova" "$root/usr/bin/kova" "$(readlink "/proc/$pid/exe")"
  props=$(xprop -id "$WINDOW" WM_CLASS _GTK_APPLICATION_ID _NET_WM_ICON)
  check "its WM_CLASS is the entry's StartupWMClass" \
    grep -q "WM_CLASS(STRING) = \"$(key StartupWMClass)\", \"$(key StartupWMClass)\"" <<<"$props"
  check "its application id is $app_id" grep -q "_GTK_APPLICATION_ID(UTF8_STRING) = \"$app_id\"" <<<"$props"
  # the compiled-in fallback is 32 x 32 only; the theme's icon brings its sizes
  check "its icon is the installed theme icon (128 x 128 among its sizes)" \
    grep -q "Icon (128 x 128)" <<<"$props"
  shown=0
  for ((i = 0; i < 300; i++)); do
    [ "$(page_colours "$WINDOW")" -gt 16 ] && shown=1 && break
    sleep 0.1
  done
  check "the page is shown" [ "$shown" = 1 ]
  sleep 1
  import -silent -window "$WINDOW" "$artifacts/started-from-entry.png"
  xdotool windowfocus --sync "$WINDOW" 2>/dev/null || true
  xdotool key --clearmodifiers ctrl+q
  for ((i = 0; i < 100; i++)); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    fail "Quit ends the client started from the entry"
    kill -KILL "$pid" 2>/dev/null
  else
    pass "Quit ends the client started from the entry"
  fi
else
  fail "the entry's Exec line starts the client" "no window titled Kova within 30 s"
  sed 's/^/    | /' "$KOVA_LOG" | head -n 20
fi

session_stop

# --- the same entry in a Wayland session (headless Weston, no X server) ------------------
# GTK picks its back end from the session: with WAYLAND_DISPLAY and no DISPLAY,
# Wayland. The window's app_id, which Wayland docks match to the entry, is
# read from the client's own protocol log.
session_start wayland
trap 'session_stop; rm -rf "$work"' EXIT
use_package_root "$root" "$work"
WAYLAND_DEBUG=client kova_start gio launch "$entry"
app_id_line=""
for ((i = 0; i < 300; i++)); do
  app_id_line=$(grep -m1 -o 'xdg_toplevel@[0-9]*\.set_app_id("[^"]*")' "$KOVA_LOG" 2>/dev/null)
  [ -n "$app_id_line" ] && break
  sleep 0.1
done
same "on Wayland the window's app_id is the entry's name" "set_app_id(\"$app_id\")" "${app_id_line#*.}"
check "on Wayland the window is titled Kova" grep -q 'xdg_toplevel@[0-9]*\.set_title("Kova")' "$KOVA_LOG"
sleep 4 # let the page draw before the compositor's screenshot
session_screenshot "$artifacts/wayland-started-from-entry.png"
session_stop

if [ "$failures" -gt 0 ]; then
  echo "$failures package check(s) failed"
  exit 1
fi
echo "all package checks passed"
