# shellcheck shell=bash
# The package as a desktop would see it once installed, without installing it.
# Sourced by package_test.sh and deep_link_test.sh.
#
#   make_package BUILD_DIR OUT_DIR     CPack's .deb of a built tree; prints its path
#   unpack_package DEB ROOT            dpkg -x, then the desktop database that
#                                      desktop-file-utils' trigger would build
#   use_package_root ROOT SCRATCH      export XDG_DATA_DIRS, PATH and an empty
#                                      XDG_CONFIG_DIRS, and no desktop's name, so
#                                      xdg-utils and GLib see only ROOT's entries

make_package() {
  local log="$2/cpack.log"
  mkdir -p "$2"
  if ! cpack --config "$1/CPackConfig.cmake" -B "$2" >"$log" 2>&1; then
    echo "cpack failed:" >&2
    cat "$log" >&2
    return 1
  fi
  ls "$2"/*.deb
}

unpack_package() {
  dpkg -x "$1" "$2"
  update-desktop-database "$2/usr/share/applications"
}

use_package_root() {
  mkdir -p "$2/config-dirs"
  export XDG_DATA_DIRS="$1/usr/share:/usr/share" PATH="$1/usr/bin:$PATH"
  export XDG_CONFIG_DIRS="$2/config-dirs"
  unset XDG_CURRENT_DESKTOP XDG_SESSION_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID
}
