#!/usr/bin/env bash
# The real program under a virtual display: one borderless 800 x 600 window
# titled "Velmar" at the centre of the primary display (RandR's primary monitor of
# the screen DISPLAY names, or its first), focused, every pixel mid-grey (the
# size told to window managers is the hosts' conformance table's). Started as a
# launcher starts it (DESKTOP_STARTUP_ID), it names that startup on its window,
# asks for the focus at the launch's time and ends the startup once it is shown, as
# X_STARTUP_LISTENER hears. Escape ends it with status 0. Under a window manager,
# nothing frames the window and the manager's close (asked for by X_CLOSE_REQUEST
# --manager) ends it with status 0.
# Needs DISPLAY (with_xvfb.sh). Usage: velmar_window_test.sh VELMAR X_STARTUP_LISTENER [X_CLOSE_REQUEST]
set -euo pipefail
velmar=$1
listener=$2
close_request=${3:-}
manager=""
xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id' && manager=yes
[ -z "$manager" ] || [ -n "$close_request" ] || { echo "FAIL: a window manager runs: give X_CLOSE_REQUEST" >&2; exit 1; }
fail() { echo "FAIL: $*" >&2; kill "$pid" 2>/dev/null || true; exit 1; }
source "$(dirname "$0")/../support/window_checks.sh"

heard=$(mktemp)
"$listener" >"$heard" & listening=$!
trap 'kill "$listening" 2>/dev/null; rm -f "$heard"' EXIT
for _ in $(seq 500); do grep -q ready "$heard" && break; sleep 0.01; done
grep -q ready "$heard" || fail "the startup listener did not start"

startup=velmar-window-test-1_TIME4242
DESKTOP_STARTUP_ID=$startup "$velmar" & pid=$!
window=$(find_window '^Velmar$' 30) || fail "no window"
sleep 0.5

expect_centred "$window" 800 600
xprop -id "$window" _MOTIF_WM_HINTS | grep -q '= 0x2, 0x0, 0x0' || fail "decorations not turned off"
if [ -n "$manager" ]; then
  expect_unframed "$window"
fi
xprop -id "$window" WM_CLASS | grep -q '"Velmar", "Velmar"' || fail "class: $(xprop -id "$window" WM_CLASS)"
[ "$(xdotool getwindowname "$window")" = Velmar ] || fail "title"
[ "$(xdotool getwindowfocus)" = "$window" ] || fail "not focused"
xprop -id "$window" _NET_STARTUP_ID | grep -qF "= \"$startup\"" || fail "$(xprop -id "$window" _NET_STARTUP_ID)"
xprop -id "$window" _NET_WM_USER_TIME | grep -q '= 4242$' || fail "$(xprop -id "$window" _NET_WM_USER_TIME)"
grep -qxF "startup: remove: ID=\"$startup\"" "$heard" || fail "startup not ended: $(cat "$heard")"
grep -qx 'active: 1 4242' "$heard" || fail "no focus asked for at the launch's time: $(cat "$heard")"

expect_one_colour "$window" '(128,128,128)'

way=Escape
if [ -n "$manager" ]; then
  way="the window manager's close"
  "$close_request" --manager "$window"
else
  xdotool key Escape
fi
expect_exit_0 "$pid" 5
echo "velmar window: 800x600 at ($x, $y) on ${screen_w}x${screen_h}+${screen_x}+${screen_y}, mid-grey," \
  "focused, its startup ended; $way: status 0 in ${ended} ms"
