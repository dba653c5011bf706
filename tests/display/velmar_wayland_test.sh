#!/usr/bin/env bash
# The real program as a native Wayland client of Weston (with_weston.sh, with the
# test compositor's F12 close shortcut): an 800 x 600 window of mid-grey on the
# output wherever the compositor placed it, no cursor over it, presents paced at
# the output's 60 Hz; Escape and the compositor's close end it with status 0
# within a second. A failed start, with no box program to show the error, writes
# the error and its reason to standard error and ends with status 0. With DISPLAY
# set as well, the program takes X11. Usage: velmar_wayland_test.sh VELMAR FAILING_VELMAR
set -uo pipefail
velmar=$1
failing=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; [ -n "${pid:-}" ] && kill -9 "$pid" 2>/dev/null; exit 1; }
x() { DISPLAY=$VELMAR_WESTON_X "$@"; }
size=${VELMAR_WESTON_SIZE:-1024x768}
out_w=${size%x*} out_h=${size#*x}

# The grey area of Weston's output: WIDTHxHEIGHT+X+Y, and its colours.
grey_area() { x xwd -root -silent | convert xwd:- -crop "${out_w}x${out_h}+0+0" +repage "$work/screen.png"
  convert "$work/screen.png" -fill black +opaque '#808080' -format '%@' info:-; }

# Ends a running velmar by $1 (escape or close) and prints how long it took.
end_by() {
  local start elapsed status
  start=$(date +%s%N)
  case $1 in
    escape) x xdotool key Escape ;;
    close) x xdotool key F12 ;;
  esac
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.01; done
  elapsed=$((($(date +%s%N) - start) / 1000000))
  kill -0 "$pid" 2>/dev/null && fail "$1: still running after ${elapsed} ms"
  wait "$pid"
  status=$?
  pid=""
  [ "$status" = 0 ] || fail "$1: status $status"
  [ "$elapsed" -le 1000 ] || fail "$1: took ${elapsed} ms"
  echo "$1: status 0 in ${elapsed} ms"
}

# Up means the whole window shows grey, and nothing else, with the pointer over its
# centre, which every placement of 800 x 600 on the output covers.
start_velmar() {
  WAYLAND_DEBUG=client "$velmar" 2>"$work/trace" & pid=$!
  x xdotool mousemove $((out_w / 2)) $((out_h / 2))
  for _ in $(seq 100); do
    area=$(grey_area)
    if [[ $area == 800x600+* ]]; then
      colours=$(convert "$work/screen.png" -crop "$area" -unique-colors txt:- | tail -n +2)
      [ "$(wc -l <<<"$colours")" = 1 ] && return 0
    fi
    sleep 0.05
  done
  fail "no 800x600 window all of mid-grey on the output (grey area: $area; colours in it: ${colours:-})"
}

# The compositor draws its own cursor over a window that has not yet hidden it
# (for a frame or so after the window appears under it): wait until it has.
start_velmar
# Presents: the window surface's commits over two seconds, read from the client's
# own protocol trace (libwayland 1.21 names objects wl_surface@20, 1.23 wl_surface#20).
sleep 2
rate=$(awk -F'[][]' '/-> wl_surface[@#][0-9]+\.commit\(\)/ { t[n++] = $2 }
  END { last = t[n - 1]; c = 0; for (i = 0; i < n; i++) if (t[i] > last - 2000) c++; printf "%.1f", c / 2 }' "$work/trace")
awk -v r="$rate" 'BEGIN { exit !(r > 40 && r < 66) }' || fail "$rate presents per second, not paced at 60"
echo "window: 800x600 at ${area#800x600} on ${out_w}x${out_h}, mid-grey, no cursor over it; $rate presents/s"
end_by escape

start_velmar
end_by close

PATH=/nonexistent "$failing" 2>"$work/error"
status=$?
[ "$status" = 0 ] || fail "failed start: status $status"
grep -qx 'Error: Could not initialize Direct3D.' "$work/error" && [ "$(wc -l <"$work/error")" = 2 ] ||
  fail "failed start wrote: $(cat "$work/error")"
echo "failed start: status 0; standard error: $(tr '\n' '|' <"$work/error")"

# With both displays at hand the program takes X11, as SDL does by default.
DISPLAY=$VELMAR_WESTON_X "$velmar" & pid=$!
window=$(x timeout 10 xdotool search --sync --onlyvisible --pid "$pid" --name '^Velmar$' | head -n 1) ||
  fail "with DISPLAY and WAYLAND_DISPLAY set: no window on the X display"
for _ in $(seq 100); do [ "$(x xdotool getwindowfocus)" = "$window" ] && break; sleep 0.01; done
echo "with DISPLAY and WAYLAND_DISPLAY set: the window is on the X display"
x xdotool key Escape
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.01; done
kill -0 "$pid" 2>/dev/null && fail "X11 beside Wayland: still running after Escape"
wait "$pid"
status=$?
pid=""
[ "$status" = 0 ] || fail "X11 beside Wayland: status $status"
