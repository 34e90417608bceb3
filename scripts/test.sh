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

wine_server_start

cd "$BUILD"
ctest --output-on-failure --timeout 300 "$@"
