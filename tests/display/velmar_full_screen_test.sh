#!/usr/bin/env bash
# The full-screen build under a display with no window manager: the window
# covers the display, every pixel mid-grey; Escape and SIGTERM end it with
# status 0, and after those and a SIGKILL the display keeps its size.
set -euo pipefail
velmar=$1
fail() { echo "FAIL: $*" >&2; exit 1; }
size() { xdpyinfo | awk '/dimensions:/ { print $2 }'; }
before=$(size)
for way in escape sigterm sigkill; do
  "$velmar" & pid=$!
  window=$(timeout 10 xdotool search --sync --onlyvisible --name '^Velmar$' | head -n 1) || fail "no window"
  sleep 0.5
  geometry=$(xwininfo -id "$window")
  grep -q 'Absolute upper-left X:  0$' <<<"$geometry" || fail "x: $geometry"
  grep -q 'Absolute upper-left Y:  0$' <<<"$geometry" || fail "y: $geometry"
  [ "$(awk '/Width:/ { print $2 }' <<<"$geometry")x$(awk '/Height:/ { print $2 }' <<<"$geometry")" = "$before" ] ||
    fail "does not cover the ${before} display: $geometry"
  colours=$(xwd -silent -id "$window" | convert xwd:- -unique-colors txt:- | tail -n +2)
  grep -q '(128,128,128)' <<<"$colours" && [ "$(wc -l <<<"$colours")" = 1 ] || fail "not mid-grey: $colours"
  case $way in
    escape) xdotool key Escape ;;
    sigterm) kill -TERM "$pid" ;;
    sigkill) kill -KILL "$pid" ;;  # no shutdown at all: the desktop must still be as it was
  esac
  set +e
  timeout 5 tail --pid="$pid" -f /dev/null
  wait "$pid"
  status=$?
  set -e
  [ "$way" = sigkill ] || [ "$status" = 0 ] || fail "$way: status $status"
  [ "$(size)" = "$before" ] || fail "display left at $(size)"
  echo "full screen: covered ${before} at (0, 0), mid-grey; after $way (status $status) the display is still ${before}"
done
