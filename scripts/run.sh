#!/usr/bin/env bash
# Builds Tessmire and opens it under Wine, on the current display.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${BUILD_DIR:-$ROOT/build}"

# Without a display Wine cannot open the window and tessmire.exe just ends
# with code 1: say so instead. xdpyinfo (x11-utils) comes with the set-up.
no_display() {
  echo "run: $1; Wine needs one for the window: use a desktop session or xvfb-run (xvfb-run -a scripts/run.sh)" >&2
  exit 1
}
if [ -z "${DISPLAY:-}" ]; then no_display "no X display (DISPLAY is not set)"; fi
bash "$ROOT/scripts/build.sh"
if ! xdpyinfo >/dev/null 2>&1; then no_display "the X display $DISPLAY does not answer"; fi

# Uses the caller's WINEPREFIX (and so that prefix's profile) when one is set,
# otherwise a prefix of the build tree's own.
USER_PREFIX="${WINEPREFIX:-}"
source "$ROOT/scripts/wine-env.sh"
if [ -n "$USER_PREFIX" ]; then export WINEPREFIX="$USER_PREFIX"; else wine_prefix_init; fi
cd "$BUILD"
exec wine "$BUILD/tessmire.exe"
