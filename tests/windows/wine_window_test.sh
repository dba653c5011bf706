#!/usr/bin/env bash
# velmar.exe under Wine, on a display with a window manager: one undecorated
# 800 x 600 window titled "Velmar" at the centre of the display, focused, every
# pixel mid-grey, and Escape ends it with status 0. Prints how long the window
# took to appear and the program to end. Needs DISPLAY and WINEPREFIX (with_xvfb.sh).
# Usage: wine_window_test.sh WINE-LOADER VELMAR-EXE
set -euo pipefail
wine=$1
exe=$2
log=$PWD/wine_window_test.log
fail() { echo "FAIL: $*" >&2; kill "$pid" 2>/dev/null || true; tail -n 40 "$log" >&2; exit 1; }

start=$(date +%s%N)
"$wine" "$exe" >"$log" 2>&1 & pid=$!
window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Velmar$' | head -n 1) || fail "no window"
shown=$((($(date +%s%N) - start) / 1000000))
for _ in $(seq 100); do [ "$(xdotool getwindowfocus)" = "$window" ] && break; sleep 0.02; done
[ "$(xdotool getwindowfocus)" = "$window" ] || fail "not focused"
sleep 0.5

read -r screen_w screen_h < <(xdpyinfo | awk '/dimensions:/ { split($2, s, "x"); print s[1], s[2] }')
geometry=$(xwininfo -id "$window")
x=$(awk '/Absolute upper-left X/ { print $4 }' <<<"$geometry")
y=$(awk '/Absolute upper-left Y/ { print $4 }' <<<"$geometry")
w=$(awk '/Width:/ { print $2 }' <<<"$geometry")
h=$(awk '/Height:/ { print $2 }' <<<"$geometry")
[ "$w" = 800 ] && [ "$h" = 600 ] || fail "size ${w}x${h}"
[ "$x" = $(((screen_w - 800) / 2)) ] && [ "$y" = $(((screen_h - 600) / 2)) ] || fail "at ($x, $y) on ${screen_w}x${screen_h}"
# The window manager's own account of the frame it drew around the window.
xprop -id "$window" _NET_FRAME_EXTENTS | grep -q '= 0, 0, 0, 0$' || fail "decorated: $(xprop -id "$window" _NET_FRAME_EXTENTS)"

colours=$(xwd -silent -id "$window" | convert xwd:- -unique-colors txt:- | tail -n +2)
[ "$(wc -l <<<"$colours")" = 1 ] || fail "more than one colour: $colours"
grep -q '(128,128,128)' <<<"$colours" || fail "not mid-grey: $colours"

start=$(date +%s%N)
xdotool key Escape
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
kill -0 "$pid" 2>/dev/null && fail "still running 5 s after Escape"
ended=$((($(date +%s%N) - start) / 1000000))
set +e
wait "$pid"
status=$?
[ "$status" = 0 ] || fail "exit status $status"
echo "velmar.exe under Wine: 800x600 at ($x, $y) on ${screen_w}x${screen_h}, frame 0, mid-grey, focused;" \
  "shown after ${shown} ms; Escape: status 0 after ${ended} ms"
