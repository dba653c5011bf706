#!/usr/bin/env bash
# Runs a command as a client of a Wayland compositor of its own: Weston with its
# X11 backend and pixman renderer, inside a private Xvfb display (with_xvfb.sh).
# The command gets WAYLAND_DISPLAY and no DISPLAY; VELMAR_WESTON_X names the X
# display that shows Weston's one output, for typing keys (xdotool) and reading
# the screen (xwd -root). The output is VELMAR_WESTON_SIZE (default 1024x768) at
# the X display's origin, on a plain background (0x203040) with no panel.
# VELMAR_WESTON_MODULES lists Weston modules to load (comma-separated paths).
set -u
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${VELMAR_WESTON_INSIDE_XVFB:-}" ]; then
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
INI
modules=()
[ -n "${VELMAR_WESTON_MODULES:-}" ] && modules=(--modules="$VELMAR_WESTON_MODULES")
XDG_RUNTIME_DIR="$dir/run" weston --backend=x11-backend.so --use-pixman --width="${size%x*}" --height="${size#*x}" \
  --socket=velmar-weston --config="$dir/weston.ini" --log="$dir/weston.log" "${modules[@]}" >/dev/null 2>&1 &
weston=$!
# Up once its shell has drawn the background into the output.
up=""
for _ in $(seq 200); do
  kill -0 "$weston" 2>/dev/null || break
  if [ -S "$dir/run/velmar-weston" ] &&
    xwd -root -silent 2>/dev/null | convert xwd:- -crop "1x1+$((${size%x*} - 2))+$((${size#*x} - 2))" txt:- 2>/dev/null | grep -q '#203040'; then
    up=1
    break
  fi
  sleep 0.05
done
if [ -z "$up" ]; then
  echo "with_weston: Weston did not start" >&2
  cat "$dir/weston.log" >&2
  kill "$weston" 2>/dev/null
  wait "$weston" 2>/dev/null
  rm -rf "$dir"
  exit 1
fi
# The keyboard follows the X input focus: give it to Weston's output window. The
# pointer waits outside it, so that moving it in reaches Weston as an entry.
output=$(xdotool search --classname '^weston' 2>/dev/null | head -n 1)
[ -n "$output" ] && xdotool windowfocus "$output" 2>/dev/null
xdotool mousemove "${size%x*}" "${size#*x}" 2>/dev/null
export VELMAR_WESTON_X=$DISPLAY
(
  unset DISPLAY
  export XDG_RUNTIME_DIR="$dir/run" WAYLAND_DISPLAY=velmar-weston
  "$@"
)
status=$?
kill "$weston" 2>/dev/null
wait "$weston" 2>/dev/null
rm -rf "$dir"
exit "$status"
