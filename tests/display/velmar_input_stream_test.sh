#!/usr/bin/env bash
# Escape pressed in the middle of a stream of keys from outside (an XTest client,
# xtest_stream): another key at 100 and at 1000 presses a second, and a key held
# down. On X11 (with_xvfb.sh) the keys reach the program's window and the X
# server repeats the held key 100 times a second; on Wayland (with_weston.sh, X11
# backend) they reach Weston's output window, Weston passes them on, and the
# program repeats the held key at the rate Weston gives (VELMAR_WESTON_REPEAT).
# Each time: status 0 within a second of Escape. VELMAR_STREAM_RATES picks the
# streams (default "100 1000 held").
# Usage: velmar_input_stream_test.sh VELMAR XTEST_STREAM
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/support/window_checks.sh"
velmar=$1
stream=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
fail() { echo "FAIL: $*" >&2; [ -n "${pid:-}" ] && kill -9 "$pid" 2>/dev/null; exit 1; }
wayland=${WAYLAND_DISPLAY:+yes}
x() { DISPLAY=${VELMAR_WESTON_X:-$DISPLAY} "$@"; }

# Up means the window holds the keyboard focus: on X11 the X focus; on Wayland
# mid-grey under the pointer at the output's centre, a frame after which Weston
# gives it the keyboard.
start_velmar() {
  "$velmar" 2>"$work/log" & pid=$!
  if [ -z "$wayland" ]; then
    find_window '^Velmar$' 30 focused "$pid" >/dev/null || fail "no focused window"
    return
  fi
  local size=${VELMAR_WESTON_SIZE:-1024x768}
  local cx=$((${size%x*} / 2)) cy=$((${size#*x} / 2))
  x xdotool mousemove "$cx" "$cy"
  for _ in $(seq 600); do
    x xwd -root -silent | convert xwd:- -crop "1x1+$cx+$cy" txt:- 2>/dev/null | grep -q '#808080' && break
    sleep 0.05
  done
  sleep 0.2
}

# One stream: RATE (or "held") for a second, then Escape, then more of it.
run_stream() {
  local rate=$1 escaped ended elapsed status
  start_velmar
  x "$stream" "$rate" 1000 2000 >"$work/stream" 2>&1 & sender=$!
  ( sleep 10; kill -9 "$pid" 2>/dev/null ) & watchdog=$!
  wait "$pid"
  status=$?
  ended=$(date +%s%N)
  kill "$watchdog" 2>/dev/null
  wait "$sender"
  escaped=$(awk '/^escape / { print $2 }' "$work/stream")
  pid=""
  [ -n "$escaped" ] || fail "$rate: the stream sent no Escape: $(cat "$work/stream")"
  [ "$status" = 0 ] || fail "$rate: status $status: $(cat "$work/log")"
  elapsed=$(((ended - escaped) / 1000000))
  [ "$elapsed" -le 1000 ] || fail "$rate: ended ${elapsed} ms after Escape"
  echo "$rate: status 0, ${elapsed} ms after Escape"
}

x xset r rate 250 100 || fail "the server's repeat rate could not be set"
for rate in ${VELMAR_STREAM_RATES:-100 1000 held}; do
  run_stream "$rate"
done
