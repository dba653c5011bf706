#!/usr/bin/env bash
# Sets up, builds (the release build, in build-release/) and runs Velmar. On a
# machine with no display it says so, shows Velmar under a virtual display for a few
# seconds, saves a screenshot of its window as build-release/velmar-screenshot.png,
# ends it with Escape and prints its exit
# status. Every wait is bounded: a window that does not appear, or a program that
# does not end, is reported with the program's own output, and the status is 1.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh run
. scripts/preset.sh
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! { configure_preset release build-release && cmake --build --preset release --target velmar -j"$(nproc)"; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "run: building Velmar failed" >&2
  exit 1
fi

# Only WAYLAND_DISPLAY set: Velmar runs as a native Wayland client, on the
# compositor's socket (a path, or a name in XDG_RUNTIME_DIR).
if [ -z "${DISPLAY:-}" ] && [ -n "${WAYLAND_DISPLAY:-}" ]; then
  socket=$WAYLAND_DISPLAY
  [[ $socket == /* ]] || socket=${XDG_RUNTIME_DIR:-}/$socket
  if [ ! -S "$socket" ]; then
    echo "run: WAYLAND_DISPLAY is $WAYLAND_DISPLAY, but no compositor listens at $socket (is XDG_RUNTIME_DIR set?)" >&2
    exit 1
  fi
  echo "run: showing Velmar on the Wayland display $WAYLAND_DISPLAY"
fi

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  set +e
  ./build-release/velmar
  status=$?
  set -e
  echo "velmar exited with status $status"
  exit "$status"
fi

echo "No display found: showing Velmar under a virtual X display for 3 seconds."
export VELMAR_LOG="$log"
exec tests/support/with_xvfb.sh bash -c '
  give_up() {
    echo "run: $1; what velmar printed:" >&2
    cat "$VELMAR_LOG" >&2
    kill -9 "$pid" 2>/dev/null
    exit 1
  }
  ./build-release/velmar >"$VELMAR_LOG" 2>&1 & pid=$!
  window=""
  for _ in $(seq 100); do
    window=$(xdotool search --onlyvisible --name "^Velmar\$" 2>/dev/null | head -n 1)
    [ -n "$window" ] && break
    kill -0 "$pid" 2>/dev/null || give_up "velmar ended before its window appeared"
    sleep 0.1
  done
  [ -n "$window" ] || give_up "no window appeared within 10 s"
  sleep 3
  { timeout 10 xwd -silent -id "$window" | timeout 20 xwdtopnm -quiet | timeout 20 pnmtopng -quiet \
      >build-release/velmar-screenshot.png; } 2>>"$VELMAR_LOG" || give_up "the screenshot could not be taken"
  echo "Screenshot of the window: build-release/velmar-screenshot.png"
  xdotool key Escape
  for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$pid" 2>/dev/null && give_up "velmar still running 10 s after Escape"
  wait "$pid"
  status=$?
  cat "$VELMAR_LOG"
  echo "velmar exited with status $status"
  exit "$status"
'
