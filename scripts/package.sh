#!/usr/bin/env bash
# The Debian package of the release profile (`make package`): configures
# BUILD_DIR, builds the client alone and packs it. Two runs of one commit give
# the same bytes, whatever the folder, the time or the caller's umask.
#
#   scripts/package.sh BUILD_DIR      prints the .deb's path last
#
# The service origin is the release profile's (build-config/release.json) or
# KOVA_SERVICE_ORIGIN's; the configure step stops when neither gives one.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:?usage: package.sh BUILD_DIR}")

# What the archive keeps of the machine: the modes of the files and folders
# (from the umask they were made under) and every member's time.
umask 022
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$("$repo/scripts/source-date-epoch.sh")}
export SOURCE_DATE_EPOCH

# The interface is built into the tree's own dist/, apart from other trees'.
cmake -S "$repo" -B "$build" -DKOVA_PROFILE=release -DCMAKE_BUILD_TYPE=Release -DKOVA_TESTS=OFF \
  -DKOVA_DIST_DIR="$build/dist" -DKOVA_SERVICE_ORIGIN="${KOVA_SERVICE_ORIGIN:-}"
cmake --build "$build" -j2 --target kova
rm -f "$build"/*.deb
(cd "$build" && cpack)
ls "$build"/*.deb
