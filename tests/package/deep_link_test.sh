#!/usr/bin/env bash
# A kova: address opened with xdg-open reaches the running client, with the
# package unpacked as in package_test.sh: the desktop's opener finds the entry
# through the desktop database and runs its Exec line, and that second start
# hands the address to the window already open (single instance, D-Bus).
# Driven through WebDriver, so BUILD_DIR must be an automation build. The
# package's other Vitest test, the version every packaging file states,
# runs here too.
#
#   deep_link_test.sh BUILD_DIR
# shellcheck source-path=SCRIPTDIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=$(realpath "$1")
# shellcheck source=unpack.sh
. "$here/unpack.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/kova-deep-link.XXXXXX")
trap 'rm -rf "$work"' EXIT
deb=$(make_package "$build" "$work/out")
unpack_package "$deb" "$work/root"
cd "$repo"
KOVA_BUILD_DIR="$build" KOVA_PACKAGE_ROOT="$work/root" KOVA_E2E_ARTIFACTS=package-e2e \
  npx vitest run --config tests/package/vitest.config.ts
