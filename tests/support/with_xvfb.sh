#!/usr/bin/env bash
# Runs a command under a private Xvfb display of its own; the display ends with the
# command. VELMAR_XVFB_SCREEN sets the screen (default 1280x1024x24); several,
# separated by spaces, give one X screen each; VELMAR_XVFB_DEFAULT_SCREEN is the
# one DISPLAY names (default 0). VELMAR_XVFB_MONITORS lays RandR monitors over
# screen 0, "NAME GEOMETRY OUTPUTS" as xrandr --setmonitor takes them, separated by
# "," (a NAME starting with "*" is the primary). VELMAR_XVFB_WM names a window
# manager to run on it (openbox), started before the command and ended after it.
# VELMAR_XVFB_ARGS adds options of the server's own (-cc 5: DirectColor by default).
# The command finds the server's pid in VELMAR_XVFB_PID.
set -u
dir=$(mktemp -d)
screens=()
index=0
for geometry in ${VELMAR_XVFB_SCREEN:-1280x1024x24}; do
  screens+=(-screen "$index" "$geometry")
  index=$((index + 1))
done
# shellcheck disable=SC2086 # the server's own options, word by word
Xvfb -displayfd 3 "${screens[@]}" ${VELMAR_XVFB_ARGS:-} -nolisten tcp -noreset 3>"$dir/display" 2>"$dir/xvfb.log" &
xvfb=$!
for _ in $(seq 200); do
  [ -s "$dir/display" ] && break
  kill -0 "$xvfb" 2>/dev/null || break
  sleep 0.05
done
if [ ! -s "$dir/display" ]; then
  echo "with_xvfb: Xvfb did not start" >&2
  cat "$dir/xvfb.log" >&2
  rm -rf "$dir"
  exit 1
fi
export DISPLAY=":$(head -n 1 "$dir/display")"
IFS=',' read -ra monitors <<<"${VELMAR_XVFB_MONITORS:-}"
set -f  # a primary's "*" is no pattern
for monitor in "${monitors[@]}"; do
  # shellcheck disable=SC2086 # the three words of the monitor
  xrandr --display "$DISPLAY.0" --setmonitor $monitor >/dev/null || echo "with_xvfb: no monitor $monitor" >&2
done
set +f
DISPLAY="$DISPLAY.${VELMAR_XVFB_DEFAULT_SCREEN:-0}"
export VELMAR_XVFB_PID=$xvfb
wm=""
if [ -n "${VELMAR_XVFB_WM:-}" ]; then
  # The window manager's own settings stay out of the user's home.
  HOME="$dir" XDG_CONFIG_HOME="$dir/config" "$VELMAR_XVFB_WM" >"$dir/wm.log" 2>&1 &
  wm=$!
  # It is up once it has claimed the screen's window-manager selection; a busy
  # machine's first start (font caches) can take seconds.
  up=""
  for _ in $(seq 600); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && up=1 && break
    kill -0 "$wm" 2>/dev/null || break
    sleep 0.05
  done
  # Claiming the selection comes early in a window manager's start: one map request
  # that comes before it manages windows can be lost (seen with openbox on a loaded
  # machine). It manages windows once a probe window of ours gets its WM_STATE.
  if [ -n "$up" ]; then
    up=""
    xev -name velmar-wm-probe >/dev/null 2>&1 &
    probe=$!
    for i in $(seq 600); do
      id=$(xdotool search --name '^velmar-wm-probe$' 2>/dev/null | head -n 1)
      [ -n "$id" ] && xprop -id "$id" WM_STATE 2>/dev/null | grep -q 'window state' && up=1 && break
      kill -0 "$wm" 2>/dev/null || break
      # Asked again now and then, in case the manager lost the request too.
      [ -n "$id" ] && [ $((i % 20)) = 0 ] && xdotool windowmap "$id" 2>/dev/null
      sleep 0.05
    done
    kill "$probe" 2>/dev/null
    wait "$probe" 2>/dev/null
  fi
  if [ -z "$up" ]; then
    echo "with_xvfb: $VELMAR_XVFB_WM did not take the screen and manage a window within 30 s" >&2
    cat "$dir/wm.log" >&2
    kill "$wm" "$xvfb" 2>/dev/null
    rm -rf "$dir"
    exit 1
  fi
fi
"$@"
status=$?
# With WINEPREFIX set, that prefix's Wine session (its server named by WINESERVER)
# ends with the command, and has gone before the next session can meet it dying.
[ -n "${WINEPREFIX:-}" ] && "${WINESERVER:-wineserver}" -k 2>/dev/null && "${WINESERVER:-wineserver}" -w
[ -n "$wm" ] && kill "$wm" 2>/dev/null && wait "$wm" 2>/dev/null
kill "$xvfb" 2>/dev/null
wait "$xvfb" 2>/dev/null
rm -rf "$dir"
exit "$status"
