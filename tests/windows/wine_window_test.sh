#!/usr/bin/env bash
# velmar.exe under Wine, on a display with a window manager: one undecorated
# 800 x 600 window titled "Velmar" at the centre of the display, focused, every
# pixel mid-grey, and KEY (Escape, or Alt+F4: a close) ends it with status 0.
# Prints how long the window took to appear and the program to end. Needs DISPLAY
# and WINEPREFIX (with_xvfb.sh).
# Usage: wine_window_test.sh WINE-LOADER VELMAR-EXE KEY   (an xdotool key: Escape, alt+F4)
set -euo pipefail
wine=$1
exe=$2
key=$3
log=$PWD/wine_window_test.log
fail() { echo "FAIL: $*" >&2; kill "$pid" 2>/dev/null || true; tail -n 40 "$log" >&2; exit 1; }
source "$(dirname "$0")/../support/window_checks.sh"

start=$(date +%s%N)
"$wine" "$exe" >"$log" 2>&1 & pid=$!
window=$(await_window '^Velmar$' 30 "no window") || exit 1
shown=$((($(date +%s%N) - start) / 1000000))
expect_focused "$window" "not focused"
sleep 0.5

expect_centred "$window" 800 600
expect_unframed "$window"
expect_one_colour "$window" '(128,128,128)'

xdotool key "$key"
expect_exit_0 "$pid" 5
# The Wine session ends with this test's display, so that the next test's
# program meets no server or desktop process still tied to a display now gone.
"$WINESERVER" -k 2>/dev/null && "$WINESERVER" -w
echo "velmar.exe under Wine: 800x600 at ($x, $y) on ${screen_w}x${screen_h}+${screen_x}+${screen_y}, unframed, mid-grey, focused;" \
  "shown after ${shown} ms; $key: status 0 after ${ended} ms"
