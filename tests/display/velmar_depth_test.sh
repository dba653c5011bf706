#!/usr/bin/env bash
# The real program on an X screen of any depth, under a window manager that
# installs the focused window's colour map (with_xvfb.sh, VELMAR_XVFB_WM): every
# pixel of the window, read through the window's own colour map, is mid-grey:
# exactly (128,128,128) where a channel has 8 bits or more (depths 24 and 30, and a
# screen whose default visual is DirectColor, where the window takes TrueColor),
# within 6 on each channel below that. On a colour-mapped screen (depth 8) the window shares the
# screen's colour map, which stays installed, so no other colour on the screen
# changes. Escape ends it with status 0. Usage: velmar_depth_test.sh VELMAR
set -uo pipefail
velmar=$1
fail() { echo "FAIL: $*" >&2; kill -9 "$pid" 2>/dev/null; exit 1; }
source "$(dirname "$0")/../support/window_checks.sh"

said=$(mktemp)
trap 'rm -f "$said"' EXIT
"$velmar" 2>"$said" & pid=$!
window=$(find_window '^Velmar$' 30 focused "$pid") ||
  fail "no focused window (shown: $(xdotool search --onlyvisible --pid "$pid" --name '^Velmar$' 2>&1 | tr '\n' ' '); \
the focus on $(xdotool getwindowfocus 2>&1), \"$(xdotool getwindowfocus getwindowname 2>&1)\"; \
velmar $(kill -0 "$pid" 2>/dev/null && echo running || echo ended), saying: $(tr '\n' '|' <"$said"); \
its windows: $(for w in $(xdotool search --pid "$pid" 2>/dev/null); do
    echo "$w $(xwininfo -id "$w" | grep -E 'Map State' | tr -s ' ') parent $(xwininfo -children -id "$w" | awk '/Parent window id/ { print $4 }') $(xprop -id "$w" WM_STATE | tr '\n' ' ')"
  done))"
sleep 0.2
depth=$(xwininfo -id "$window" | awk '/Depth:/ { print $2 }')
class=$(xwininfo -id "$window" | awk '/Visual Class:/ { print $3 }')
colours=$(xwd -silent -id "$window" | convert xwd:- -depth 8 -unique-colors txt:- | tail -n +2)
[ "$(wc -l <<<"$colours")" = 1 ] || fail "depth $depth: more than one colour: $colours"
read -r r g b < <(sed -E 's/^[^(]*\(([0-9]+),([0-9]+),([0-9]+)\).*/\1 \2 \3/' <<<"$colours")
if [ "$depth" -ge 24 ]; then
  [ "$class" = TrueColor ] || fail "depth $depth: a $class window where TrueColor is on offer"
  [ "$r,$g,$b" = 128,128,128 ] || fail "depth $depth ($class): ($r,$g,$b) is not (128,128,128)"
fi
for c in "$r" "$g" "$b"; do
  [ "$c" -ge 122 ] && [ "$c" -le 134 ] || fail "depth $depth ($class): ($r,$g,$b) is not mid-grey"
done
if [ "$(xwininfo -root | awk '/Visual Class:/ { print $3 }')" = PseudoColor ]; then
  root_map=$(xwininfo -root | awk '/Colormap:/ { print $2, $3 }')
  window_map=$(xwininfo -id "$window" | awk '/Colormap:/ { print $2, $3 }')
  [ "$root_map" = "${window_map% *} (installed)" ] ||
    fail "depth $depth: the window's colour map ($window_map) is not the screen's ($root_map)"
fi
echo "depth $depth, $class visual: ($r,$g,$b) through the window's colour map"
xdotool key Escape
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.01; done
kill -0 "$pid" 2>/dev/null && fail "still running after Escape"
wait "$pid"
status=$?
[ "$status" = 0 ] || { echo "FAIL: exit status $status" >&2; exit 1; }
echo "Escape: status 0"
