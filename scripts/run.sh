#!/usr/bin/env bash
# Builds Tessmire and opens it under Wine, on the current display.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${BUILD_DIR:-$ROOT/build}"
bash "$ROOT/scripts/build.sh"
# Uses the caller's WINEPREFIX (and so that prefix's profile) when one is set,
# otherwise a prefix of the build tree's own.
USER_PREFIX="${WINEPREFIX:-}"
source "$ROOT/scripts/wine-env.sh"
if [ -n "$USER_PREFIX" ]; then export WINEPREFIX="$USER_PREFIX"; else wine_prefix_init; fi
cd "$BUILD"
exec wine "$BUILD/tessmire.exe"
