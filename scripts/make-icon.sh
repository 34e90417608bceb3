#!/usr/bin/env bash
# Draws the icon again after a change to src/app/icon/make_icon.cpp and writes
# src/app/icon/tessmire.ico, which the build takes into tessmire.exe. Runs in
# the build tree's own Wine prefix, on a private Xvfb display.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${BUILD_DIR:-$ROOT/build}"

bash "$ROOT/scripts/setup.sh" >/dev/null
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" >/dev/null
cmake --build "$BUILD" --target make_icon >/dev/null
source "$ROOT/scripts/wine-env.sh"
source "$ROOT/scripts/xvfb.sh"
xvfb_start
trap 'wineserver -k >/dev/null 2>&1 || true; xvfb_stop' EXIT
wine_prefix_init
cd "$ROOT"
wine "$BUILD/tests/make_icon.exe" src/app/icon/tessmire.ico
echo "make-icon: src/app/icon/tessmire.ico written"
