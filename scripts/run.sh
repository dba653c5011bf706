#!/usr/bin/env bash
# Sets up, builds and runs Velmar. On a machine with no display it says so, shows
# Velmar under a virtual display for a few seconds, saves a screenshot of its
# window as build/velmar-screenshot.png, ends it with Escape and prints its exit status.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default --target velmar -j"$(nproc)"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  set +e
  ./build/velmar
  status=$?
  set -e
  echo "velmar exited with status $status"
  exit "$status"
fi

echo "No display found: showing Velmar under a virtual X display for 3 seconds."
exec tests/support/with_xvfb.sh bash -c '
  ./build/velmar & pid=$!
  window=$(xdotool search --sync --onlyvisible --name "^Velmar\$" | head -n 1)
  sleep 3
  xwd -silent -id "$window" | convert xwd:- build/velmar-screenshot.png
  echo "Screenshot of the window: build/velmar-screenshot.png"
  xdotool key Escape
  set +e
  wait "$pid"
  status=$?
  echo "velmar exited with status $status"
  exit "$status"
'
