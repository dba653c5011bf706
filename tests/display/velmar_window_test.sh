#!/usr/bin/env bash
# The real program under a virtual display with no window manager: one
# borderless 800 x 600 window titled "Velmar" at the centre of the display, every
# pixel mid-grey, and Escape ends it with status 0. Needs DISPLAY (with_xvfb.sh).
set -euo pipefail
velmar=$1
fail() { echo "FAIL: $*" >&2; kill "$pid" 2>/dev/null || true; exit 1; }

"$velmar" & pid=$!
window=$(timeout 10 xdotool search --sync --onlyvisible --name '^Velmar$' | head -n 1) || fail "no window"
sleep 0.5

read -r screen_w screen_h < <(xdpyinfo | awk '/dimensions:/ { split($2, s, "x"); print s[1], s[2] }')
geometry=$(xwininfo -id "$window")
x=$(awk '/Absolute upper-left X/ { print $4 }' <<<"$geometry")
y=$(awk '/Absolute upper-left Y/ { print $4 }' <<<"$geometry")
w=$(awk '/Width:/ { print $2 }' <<<"$geometry")
h=$(awk '/Height:/ { print $2 }' <<<"$geometry")
[ "$w" = 800 ] && [ "$h" = 600 ] || fail "size ${w}x${h}"
[ "$x" = $(((screen_w - 800) / 2)) ] && [ "$y" = $(((screen_h - 600) / 2)) ] || fail "at ($x, $y) on ${screen_w}x${screen_h}"
xprop -id "$window" _MOTIF_WM_HINTS | grep -q '= 0x2, 0x0, 0x0' || fail "decorations not turned off"
xprop -id "$window" WM_CLASS | grep -q '"Velmar", "Velmar"' || fail "class: $(xprop -id "$window" WM_CLASS)"
[ "$(xdotool getwindowname "$window")" = Velmar ] || fail "title"
[ "$(xdotool getwindowfocus)" = "$window" ] || fail "not focused"

colours=$(xwd -silent -id "$window" | convert xwd:- -unique-colors txt:- | tail -n +2)
[ "$(wc -l <<<"$colours")" = 1 ] || fail "more than one colour: $colours"
grep -q '(128,128,128)' <<<"$colours" || fail "not mid-grey: $colours"

xdotool key Escape
for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "still running after Escape"
set +e
wait "$pid"
status=$?
[ "$status" = 0 ] || { echo "FAIL: exit status $status" >&2; exit 1; }
echo "velmar window: 800x600 at ($x, $y), mid-grey, focused; Escape: status 0"
