#!/usr/bin/env bash
# The real program under a virtual display: one borderless 800 x 600 window
# titled "Velmar" at the centre of the primary display (RandR's primary monitor of
# the screen DISPLAY names, or its first), focused, every pixel mid-grey. Escape
# ends it with status 0. Under a window manager, nothing frames the window and the
# manager's close (asked for by X_CLOSE_REQUEST --manager) ends it with status 0.
# Needs DISPLAY (with_xvfb.sh). Usage: velmar_window_test.sh VELMAR [X_CLOSE_REQUEST]
set -euo pipefail
velmar=$1
close_request=${2:-}
manager=""
xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id' && manager=yes
[ -z "$manager" ] || [ -n "$close_request" ] || { echo "FAIL: a window manager runs: give X_CLOSE_REQUEST" >&2; exit 1; }
fail() { echo "FAIL: $*" >&2; kill "$pid" 2>/dev/null || true; exit 1; }

"$velmar" & pid=$!
window=$(timeout 10 xdotool search --sync --onlyvisible --name '^Velmar$' | head -n 1) || fail "no window"
sleep 0.5

# "N: +*NAME W/MMxH/MM+X+Y OUTPUTS": the primary's line, else the first.
read -r screen_w screen_h screen_x screen_y < <(xrandr --listmonitors | awk '
  / [0-9]+: / { split($3, g, /[x+]/); split(g[1], w, "/"); split(g[2], h, "/")
                line = w[1] " " h[1] " " g[3] " " g[4]; if (first == "") first = line; if ($2 ~ /\*/) primary = line }
  END { print (primary != "" ? primary : first) }')
geometry=$(xwininfo -id "$window")
x=$(awk '/Absolute upper-left X/ { print $4 }' <<<"$geometry")
y=$(awk '/Absolute upper-left Y/ { print $4 }' <<<"$geometry")
w=$(awk '/Width:/ { print $2 }' <<<"$geometry")
h=$(awk '/Height:/ { print $2 }' <<<"$geometry")
[ "$w" = 800 ] && [ "$h" = 600 ] || fail "size ${w}x${h}"
[ "$x" = $((screen_x + (screen_w - 800) / 2)) ] && [ "$y" = $((screen_y + (screen_h - 600) / 2)) ] ||
  fail "at ($x, $y) on ${screen_w}x${screen_h}+${screen_x}+${screen_y}"
xprop -id "$window" _MOTIF_WM_HINTS | grep -q '= 0x2, 0x0, 0x0' || fail "decorations not turned off"
if [ -n "$manager" ]; then
  # The window manager says what it put around the window: nothing.
  xprop -id "$window" _NET_FRAME_EXTENTS | grep -q '= 0, 0, 0, 0' || fail "framed: $(xprop -id "$window" _NET_FRAME_EXTENTS)"
fi
xprop -id "$window" WM_CLASS | grep -q '"Velmar", "Velmar"' || fail "class: $(xprop -id "$window" WM_CLASS)"
[ "$(xdotool getwindowname "$window")" = Velmar ] || fail "title"
[ "$(xdotool getwindowfocus)" = "$window" ] || fail "not focused"

colours=$(xwd -silent -id "$window" | convert xwd:- -unique-colors txt:- | tail -n +2)
[ "$(wc -l <<<"$colours")" = 1 ] || fail "more than one colour: $colours"
grep -q '(128,128,128)' <<<"$colours" || fail "not mid-grey: $colours"

way=Escape
start=$(date +%s%N)
if [ -n "$manager" ]; then
  way="the window manager's close"
  "$close_request" --manager "$window"
else
  xdotool key Escape
fi
for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "still running after $way"
elapsed=$((($(date +%s%N) - start) / 1000000))
set +e
wait "$pid"
status=$?
[ "$status" = 0 ] || { echo "FAIL: exit status $status" >&2; exit 1; }
echo "velmar window: 800x600 at ($x, $y) on ${screen_w}x${screen_h}+${screen_x}+${screen_y}, mid-grey, focused;" \
  "$way: status 0 in ${elapsed} ms"
