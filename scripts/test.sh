#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite
# under Wine, in the build tree's own prefix, on a private Xvfb display.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${BUILD_DIR:-$ROOT/build}"

bash "$ROOT/scripts/build.sh"
source "$ROOT/scripts/wine-env.sh"
source "$ROOT/scripts/xvfb.sh"

xvfb_start
trap 'wineserver -k >/dev/null 2>&1 || true; small_disk_stop; xvfb_stop' EXIT
wine_prefix_init
small_disk_start

# Start Wine's services now: started from inside ctest they would inherit its
# output pipe and ctest would never finish.
# A server left over from an interrupted run of this build tree goes first.
wineserver -k >/dev/null 2>&1 || true
wineserver -w
wineserver -p
wine cmd /c exit >/dev/null 2>&1

cd "$BUILD"
ctest --output-on-failure --timeout 300 "$@"
