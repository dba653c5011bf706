#!/usr/bin/env bash
# Runs a command as a client of a Wayland compositor of its own: Weston with the
# pixman renderer and the backend VELMAR_WESTON_BACKEND names: "x11" (the
# default) shows Weston's one output in a private Xvfb display (with_xvfb.sh),
# which VELMAR_WESTON_X then names, for typing keys (xdotool) and reading the
# screen (xwd -root); "headless" has no X display and no seat at all, and its
# screen is read with weston-screenshooter (Weston runs with --debug for it).
# The command gets WAYLAND_DISPLAY and no DISPLAY, Weston's pid in
# VELMAR_WESTON_PID and the backend in VELMAR_WESTON_BACKEND. The output is
# VELMAR_WESTON_SIZE (default 1024x768) on a plain background (0x203040) with no
# panel and no animations: a window shows, and goes, at once. VELMAR_WESTON_MODULES lists Weston modules to load (comma-separated paths).
# VELMAR_WESTON_SCALE is the output's scale (default 1): the size above stays
# the one windows are laid out in, and the output has that many times its pixels.
# VELMAR_WESTON_REPEAT, "RATE DELAY", sets the key repeat Weston tells its clients
# (repeats a second, ms before the first).
set -u
here=$(cd "$(dirname "$0")" && pwd)
backend=${VELMAR_WESTON_BACKEND:-x11}
case $backend in
  x11 | headless) ;;
  *) echo "with_weston: VELMAR_WESTON_BACKEND=$backend is neither x11 nor headless" >&2; exit 2 ;;
esac
if [ "$backend" = x11 ] && [ -z "${VELMAR_WESTON_INSIDE_XVFB:-}" ]; then
  VELMAR_WESTON_INSIDE_XVFB=1 exec "$here/with_xvfb.sh" "$0" "$@"
fi
unset VELMAR_WESTON_INSIDE_XVFB
dir=$(mktemp -d)
mkdir -m 700 "$dir/run"
size=${VELMAR_WESTON_SIZE:-1024x768}
cat >"$dir/weston.ini" <<INI
[core]
idle-time=0
[shell]
background-image=
background-color=0xff203040
panel-position=none
locking=false
animation=none
close-animation=none
startup-animation=none
focus-animation=none
INI
if [ -n "${VELMAR_WESTON_REPEAT:-}" ]; then
  printf '[keyboard]\nrepeat-rate=%s\nrepeat-delay=%s\n' ${VELMAR_WESTON_REPEAT} >>"$dir/weston.ini"
fi
modules=()
[ -n "${VELMAR_WESTON_MODULES:-}" ] && modules=(--modules="$VELMAR_WESTON_MODULES")
extra=()
[ "$backend" = headless ] && extra=(--debug)
XDG_RUNTIME_DIR="$dir/run" weston --backend="$backend-backend.so" --use-pixman --width="${size%x*}" \
  --height="${size#*x}" --scale="${VELMAR_WESTON_SCALE:-1}" --socket=velmar-weston --config="$dir/weston.ini" --log="$dir/weston.log" "${modules[@]}" \
  "${extra[@]}" >/dev/null 2>&1 &
weston=$!

# Prints the colour of the output's pixel near its bottom right corner, or nothing.
corner_colour() {
  if [ "$backend" = x11 ]; then
    xwd -root -silent 2>/dev/null | convert xwd:- -crop "1x1+$((${size%x*} - 2))+$((${size#*x} - 2))" txt:- 2>/dev/null
  else
    (cd "$dir" && rm -f wayland-screenshot-*.png &&
      XDG_RUNTIME_DIR="$dir/run" WAYLAND_DISPLAY=velmar-weston weston-screenshooter >/dev/null 2>&1 &&
      convert wayland-screenshot-*.png -crop "1x1+$((${size%x*} - 2))+$((${size#*x} - 2))" txt:- 2>/dev/null)
  fi
}
# Up once its shell has drawn the background into the output.
up=""
for _ in $(seq 200); do
  kill -0 "$weston" 2>/dev/null || break
  if [ -S "$dir/run/velmar-weston" ] && corner_colour | grep -q '#203040'; then
    up=1
    break
  fi
  sleep 0.05
done
rm -f "$dir"/wayland-screenshot-*.png
if [ -z "$up" ]; then
  echo "with_weston: Weston ($backend backend) did not start" >&2
  cat "$dir/weston.log" >&2
  kill "$weston" 2>/dev/null
  wait "$weston" 2>/dev/null
  rm -rf "$dir"
  exit 1
fi
if [ "$backend" = x11 ]; then
  # The keyboard follows the X input focus: give it to Weston's output window. The
  # pointer waits outside it, so that moving it in reaches Weston as an entry.
  output=$(xdotool search --classname '^weston' 2>/dev/null | head -n 1)
  [ -n "$output" ] && xdotool windowfocus "$output" 2>/dev/null
  xdotool mousemove "${size%x*}" "${size#*x}" 2>/dev/null
  export VELMAR_WESTON_X=$DISPLAY
fi
(
  unset DISPLAY
  export XDG_RUNTIME_DIR="$dir/run" WAYLAND_DISPLAY=velmar-weston VELMAR_WESTON_PID=$weston
  export VELMAR_WESTON_BACKEND=$backend
  "$@"
)
status=$?
kill -CONT "$weston" 2>/dev/null
kill "$weston" 2>/dev/null
wait "$weston" 2>/dev/null
rm -rf "$dir"
exit "$status"
