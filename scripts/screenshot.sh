#!/usr/bin/env bash
# Saves a picture of Tessmire's window, optionally with one of its tabs chosen,
# on a private Xvfb display in the build tree's own Wine prefix.
# Usage: scripts/screenshot.sh OUT.png [Files|Backup/Sync|Settings]
# With SELECT_FIRST_FILE=1 and the Files tab, the first listed file is clicked too.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${BUILD_DIR:-$ROOT/build}"

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 OUT.png [Files|Backup/Sync|Settings]" >&2
  exit 2
fi
OUT="$(realpath -m "$1")"
TAB="${2:-}"

# Where each tab's label sits, in screen pixels: the window's outer rectangle is
# 1280x800 at 100,100 and the tab bar is the first row of the panel below the menu bar.
TAB_Y=187
case "$TAB" in
  "") ;;
  Files) TAB_X=127 ;;
  Backup/Sync) TAB_X=187 ;;
  Settings) TAB_X=255 ;;
  *) echo "screenshot: unknown tab '$TAB' (Files, Backup/Sync or Settings)" >&2; exit 2 ;;
esac

if [ ! -f "$BUILD/tessmire.exe" ]; then
  echo "screenshot: $BUILD/tessmire.exe not built: run scripts/build.sh" >&2
  exit 1
fi

source "$ROOT/scripts/wine-env.sh"
source "$ROOT/scripts/xvfb.sh"

APP_PID=""
OWN_SERVER=0
cleanup() {
  if [ -n "$APP_PID" ]; then kill "$APP_PID" 2>/dev/null || true; wait "$APP_PID" 2>/dev/null || true; fi
  if [ "$OWN_SERVER" = 1 ]; then wineserver -k >/dev/null 2>&1 || true; fi
  xvfb_stop
}
trap cleanup EXIT

xvfb_start
wine_prefix_init
# Someone else's Wine server for this prefix (a test run, say) is left running.
# The prefix names the server's folder under /tmp; the socket is there while it runs.
server_running() {
  local tag
  tag="$(cat "$WINEPREFIX/wineserver" 2>/dev/null)" || return 1
  [ -S "/tmp/$tag/$(printf 'server-%x-%x' $(stat -c '%d %i' "$WINEPREFIX"))/socket" ]
}
if ! server_running; then
  OWN_SERVER=1
  wineserver -p
fi
wine cmd /c exit >/dev/null 2>&1

cd "$BUILD"
wine "$BUILD/tessmire.exe" >/dev/null 2>&1 &
APP_PID=$!

for _ in $(seq 1 150); do
  if xdotool search --onlyvisible --name '^Tessmire$' >/dev/null 2>&1; then break; fi
  if ! kill -0 "$APP_PID" 2>/dev/null; then echo "screenshot: tessmire.exe ended without showing its window" >&2; exit 1; fi
  sleep 0.2
done
if ! xdotool search --onlyvisible --name '^Tessmire$' >/dev/null 2>&1; then
  echo "screenshot: no Tessmire window after 30 s" >&2
  exit 1
fi
sleep 1 # the first frames

if [ -n "$TAB" ]; then
  # One step per frame or so: the interface reads input once per frame.
  xdotool mousemove "$TAB_X" "$TAB_Y" sleep 0.2 mousedown 1 sleep 0.1 mouseup 1 sleep 0.2
  if [ "$TAB" = Files ] && [ "${SELECT_FIRST_FILE:-0}" = 1 ]; then
    # The first row of the file list, at the top of the left pane.
    xdotool mousemove 150 220 sleep 0.2 mousedown 1 sleep 0.1 mouseup 1 sleep 0.2
  fi
  xdotool mousemove 1500 950 # out of the window, so nothing is drawn hovered
  sleep 0.5
fi

mkdir -p "$(dirname "$OUT")"
import -window root -crop 1280x800+100+100 +repage "$OUT"
echo "screenshot: $OUT"
