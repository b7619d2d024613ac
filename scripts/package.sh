#!/usr/bin/env bash
# The Debian package of the release profile (`make package`): configures
# BUILD_DIR with Debian's hardening flags, builds the client alone and packs
# it. Two runs of one commit give the same bytes, whatever the folder, the
# time or the caller's umask.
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

# Debian's hardening, as dpkg-buildflags gives it: fortified functions, stack
# protector, PIE, relro with immediate binding. CMake reads no CPPFLAGS, so the
# preprocessor's flags (fortify) go in with the compilers'; the release build
# type's -O3 -DNDEBUG come after them. Asked in the source folder, whose path
# its file-prefix map turns into "."; the build folder is mapped too, or the
# debug information of two builds would differ: the package strips it, but
# the linker has hashed it into the build id by then.
buildflags() { (cd "$repo" && DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"); }
prefix_map="-ffile-prefix-map=$build=."
cflags="$(buildflags CPPFLAGS) $(buildflags CFLAGS) $prefix_map"
cxxflags="$(buildflags CPPFLAGS) $(buildflags CXXFLAGS) $prefix_map"
ldflags=$(buildflags LDFLAGS)

# The interface is built into the tree's own dist/, apart from other trees'.
# The flags are given at every configuration, so a tree configured before
# takes them too.
cmake -S "$repo" -B "$build" -DKOVA_PROFILE=release -DCMAKE_BUILD_TYPE=Release -DKOVA_TESTS=OFF \
  -DKOVA_DIST_DIR="$build/dist" -DKOVA_SERVICE_ORIGIN="${KOVA_SERVICE_ORIGIN:-}" \
  -DCMAKE_C_FLAGS="$cflags" -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags"
cmake --build "$build" -j2 --target kova
rm -f "$build"/*.deb
(cd "$build" && cpack)
ls "$build"/*.deb
