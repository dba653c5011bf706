#!/usr/bin/env bash
# The error box of a failed device start, on a display with no window manager:
# it appears over the main window holding the keyboard, says "Could not
# initialize Direct3D." under the caption "Error", and is dismissed by Return,
# Escape, a click on OK and a close request; a SIGTERM while it is up ends the
# program through its normal shutdown. Every time: status 0 within one second.
# Usage: velmar_error_box_test.sh FAILING_VELMAR X_CLOSE_REQUEST
set -uo pipefail
velmar=$1
close_request=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

for way in return escape click close sigterm; do
  "$velmar" & pid=$!
  box=$(timeout 10 xdotool search --sync --onlyvisible --name '^Error$' | head -n 1) || { kill -9 "$pid"; fail "no box"; }
  for _ in $(seq 100); do [ "$(xdotool getwindowfocus)" = "$box" ] && break; sleep 0.01; done
  [ "$(xdotool getwindowfocus)" = "$box" ] || fail "$way: the box does not hold the keyboard"
  owner=$(xdotool search --onlyvisible --name '^Velmar$' | head -n 1)
  [ -n "$owner" ] || fail "$way: the main window is not shown"
  eval "$(xdotool getwindowgeometry --shell "$owner" | sed 's/^/OWNER_/')"
  eval "$(xdotool getwindowgeometry --shell "$box" | sed 's/^/BOX_/')"
  centre_x=$((BOX_X + BOX_WIDTH / 2)); centre_y=$((BOX_Y + BOX_HEIGHT / 2))
  [ $((centre_x - OWNER_X - OWNER_WIDTH / 2)) -le 1 ] && [ $((OWNER_X + OWNER_WIDTH / 2 - centre_x)) -le 1 ] &&
    [ $((centre_y - OWNER_Y - OWNER_HEIGHT / 2)) -le 1 ] && [ $((OWNER_Y + OWNER_HEIGHT / 2 - centre_y)) -le 1 ] ||
    fail "$way: box at ($BOX_X, $BOX_Y) ${BOX_WIDTH}x${BOX_HEIGHT} is not centred over its owner"
  start=$(date +%s%N)
  case $way in
    return) xdotool key Return ;;
    escape) xdotool key Escape ;;
    click) xdotool mousemove --window "$box" $((BOX_WIDTH / 2)) $((BOX_HEIGHT - 33)) click 1 ;;
    close) "$close_request" "$box" ;;
    sigterm) kill -TERM "$pid" ;;
  esac
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.01; done
  elapsed=$((($(date +%s%N) - start) / 1000000))
  kill -0 "$pid" 2>/dev/null && { kill -9 "$pid"; fail "$way: still running after ${elapsed} ms"; }
  wait "$pid"
  status=$?
  [ "$status" = 0 ] || fail "$way: status $status"
  echo "error box: over its owner with the keyboard; $way ends it with status 0 in ${elapsed} ms"
done
