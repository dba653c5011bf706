#!/usr/bin/env bash
# The real program under a virtual display with no window manager: one
# borderless 800 x 600 window titled "Velmar" at the centre of the display, every
# pixel mid-grey, and Escape ends it with status 0. Needs DISPLAY (with_xvfb.sh).
set -euo pipefail
velmar=$1
fail() { echo "FAIL: $*" >&2; kill "$pid" 2>/dev/null || true; exit 1; }
source "$(dirname "$0")/../support/window_checks.sh"

"$velmar" & pid=$!
window=$(timeout 10 xdotool search --sync --onlyvisible --name '^Velmar$' | head -n 1) || fail "no window"
sleep 0.5

expect_centred "$window" 800 600
xprop -id "$window" _MOTIF_WM_HINTS | grep -q '= 0x2, 0x0, 0x0' || fail "decorations not turned off"
xprop -id "$window" WM_CLASS | grep -q '"Velmar", "Velmar"' || fail "class: $(xprop -id "$window" WM_CLASS)"
[ "$(xdotool getwindowname "$window")" = Velmar ] || fail "title"
[ "$(xdotool getwindowfocus)" = "$window" ] || fail "not focused"

expect_one_colour "$window" '(128,128,128)'

xdotool key Escape
expect_exit_0 "$pid" 5
echo "velmar window: 800x600 at ($x, $y), mid-grey, focused; Escape: status 0"
