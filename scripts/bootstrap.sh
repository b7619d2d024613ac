#!/usr/bin/env bash
# Installs every build and test dependency on a fresh Debian 12 machine.
# Idempotent: a second run only checks that everything is there.
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(
  build-essential cmake pkg-config clang clang-format libclang-rt-14-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev webkit2gtk-driver
  libbrotli-dev libicu-dev nlohmann-json3-dev libcpp-httplib-dev libsqlite3-dev libssl-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  xvfb xauth x11-utils xdotool dbus dbus-x11 at-spi2-core
  weston  # the Wayland session of the tests: headless back end, screenshooter
  dpkg-dev fakeroot file lintian desktop-file-utils appstream xdg-utils  # the .deb and its checks
  imagemagick librsvg2-bin icnsutils
  fonts-noto-cjk fonts-dejavu-core
  chromium  # the interface screenshots (scripts/screenshots.mjs) run in it headless
  wrk curl python3
  python3-pyatspi  # the window test reads the About panel through the accessibility bus
  xdg-utils  # /usr/bin/xdg-open, the opener of the build settings
  iproute2   # ss: scripts/run.sh names the program that holds the development service's port
  libx11-dev libxext-dev  # the paint probe of bench/compare.sh
)
# Node may come from another Debian source whose nodejs ships npm itself.
command -v node >/dev/null || APT_PACKAGES+=(nodejs)
command -v npm >/dev/null || APT_PACKAGES+=(npm)

missing=()
for p in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

# Vite 8 needs Node.js 20.19 or later (Debian 12's own nodejs is 18).
if ! node -e 'const [a, b] = process.versions.node.split(".").map(Number); process.exit(a > 20 || (a === 20 && b >= 19) ? 0 : 1)'; then
  echo "bootstrap: Node.js $(node --version) is too old: the interface build needs 20.19 or later" >&2
  exit 1
fi

if [ -f package-lock.json ]; then
  stamp=node_modules/.bootstrap-stamp
  if [ ! -f "$stamp" ] || [ package-lock.json -nt "$stamp" ]; then
    npm ci --no-audit --no-fund
    touch "$stamp"
  fi
fi
