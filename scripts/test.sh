#!/usr/bin/env bash
# Every test layer, in order: shell core and dev service (CTest), the
# interface (types, lint and format, Vitest, then its layout checks), the
# whole application under Xvfb and under Wayland (WebDriver), then the Debian
# package: the release profile's, built twice.
set -euo pipefail
cd "$(dirname "$0")/.."
export CI=${CI:-}

step() { printf '\n==> %s\n' "$*"; }

step "style (clang-format)"
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

step "build (test profile: automation on, opener recorder; the benchmarks compiled, not run)"
cmake -S . -B build/test -DKOVA_PROFILE=dev -DKOVA_TESTS=ON -DKOVA_AUTOMATION=ON -DKOVA_BENCH=ON \
  -DKOVA_OPENER="$PWD/tests/e2e/opener-recorder.sh" >/dev/null
cmake --build build/test -j2

step "shell core and dev service (CTest)"
ctest --test-dir build/test --output-on-failure -j2

step "interface: types"
npm run --silent typecheck

step "interface: lint (ESLint: hooks rules, one-way layers, file names) and format (Prettier)"
npm run --silent lint

step "interface (Vitest)"
npm run --silent test

step "interface layout: every scene in headless Chromium (a cut text, a scrolling document, a misplaced dot fail)"
node scripts/screenshots.mjs

step "whole application (WebDriver under Xvfb)"
KOVA_BUILD_DIR=build/test npm run --silent e2e

step "whole application in a Wayland session (WebDriver under headless Weston)"
KOVA_BUILD_DIR=build/test KOVA_E2E_DISPLAY=wayland npm run --silent e2e -- email-sign-in

step "the Debian package (make run's set; the release package built twice and compared; lintian, validators; unpacked: the entry under Xvfb and Weston, kova: via xdg-open; the version of every packaging file)"
tests/package/package_test.sh
tests/package/deep_link_test.sh build/test

step "fuzzing (short runs)"
scripts/fuzz.sh 20
