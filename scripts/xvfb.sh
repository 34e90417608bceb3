# Sourced by the scripts: a private X display for the windows Wine opens, large
# enough for the window at 200% (2560x1600 at 100,100).
xvfb_start() {
  local n
  # Another run starting at the same moment may take the same free number: the
  # server that loses exits, and the next number is tried, so that no two runs
  # ever share a display (and each other's windows and focus).
  for n in $(seq 91 199); do
    if [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; then continue; fi
    Xvfb ":$n" -screen 0 2800x1800x24 -nolisten tcp >/dev/null 2>&1 &
    XVFB_PID=$!
    for _ in $(seq 1 100); do
      if ! kill -0 "$XVFB_PID" 2>/dev/null; then break; fi
      [ -e "/tmp/.X11-unix/X$n" ] && break
      sleep 0.1
    done
    # (The loser may see the winner's socket before it finds the lock and exits.)
    sleep 0.3
    if kill -0 "$XVFB_PID" 2>/dev/null && [ -e "/tmp/.X11-unix/X$n" ]; then
      export DISPLAY=":$n"
      return 0
    fi
    kill "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
    XVFB_PID=""
  done
  echo "xvfb: no display could be started" >&2
  return 1
}

xvfb_stop() {
  if [ -n "${XVFB_PID:-}" ]; then kill "$XVFB_PID" 2>/dev/null || true; wait "$XVFB_PID" 2>/dev/null || true; fi
}
