#!/usr/bin/env bash
# Installs what a command needs on a fresh Debian 12 machine: the Debian
# packages of the sets named (scripts/debian-packages.txt: run, package,
# test), then the npm packages of package-lock.json. Idempotent: a second run
# only checks that everything is there.
#
#   scripts/bootstrap.sh SET…          make run: run; make test: run package test
#   scripts/bootstrap.sh --list SET…   print the sets' packages and install nothing
set -euo pipefail
cd "$(dirname "$0")/.."

list_only=0
if [ "${1:-}" = --list ]; then
  list_only=1
  shift
fi
[ $# -gt 0 ] || { echo "usage: bootstrap.sh [--list] SET… (run, package, test)" >&2; exit 2; }

# The packages of one set: the words of its section, comments left out.
packages_of() {
  awk -v set="[$1]" '
    /^\[/ { inside = ($1 == set); found = found || inside; next }
    inside { sub(/#.*/, ""); for (i = 1; i <= NF; i++) print $i }
    END { exit !found }' scripts/debian-packages.txt
}
APT_PACKAGES=()
for set in "$@"; do
  words=$(packages_of "$set") || { echo "bootstrap: no set '$set' in scripts/debian-packages.txt" >&2; exit 2; }
  mapfile -t words <<<"$words"
  APT_PACKAGES+=("${words[@]}")
done
# Node may come from another Debian source whose nodejs ships npm itself.
command -v node >/dev/null || APT_PACKAGES+=(nodejs)
command -v npm >/dev/null || APT_PACKAGES+=(npm)
if [ "$list_only" = 1 ]; then
  printf '%s\n' "${APT_PACKAGES[@]}"
  exit 0
fi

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

# npm has no sets: every command installs the whole lock file (the interface
# build and the test tools alike), which is small next to the test set.
if [ -f package-lock.json ]; then
  stamp=node_modules/.bootstrap-stamp
  if [ ! -f "$stamp" ] || [ package-lock.json -nt "$stamp" ]; then
    npm ci --no-audit --no-fund
    touch "$stamp"
  fi
fi
