# Checks of a real window on an X display, sourced by the display and Wine test
# scripts; each caller defines fail(), which reports and exits.

# Prints the first shown window whose name matches the pattern NAME, waiting up
# to SECONDS for one; false when none comes. With "focused" the window must also
# hold the keyboard focus, and with a PID belong to that process. Windows that
# vanish while the display is searched (xdotool then reports an X error) do not count.
# Usage: find_window NAME SECONDS [focused] [PID]
find_window() {
  local name=$1 seconds=$2 focused=${3:-} search=(--onlyvisible) id
  [ -n "${4:-}" ] && search+=(--pid "$4")
  for _ in $(seq $((seconds * 50))); do
    id=$(xdotool search "${search[@]}" --name "$name" 2>/dev/null | head -n 1)
    if [ -n "$id" ] && { [ "$focused" != focused ] || [ "$(xdotool getwindowfocus 2>/dev/null)" = "$id" ]; }; then
      echo "$id"
      return 0
    fi
    sleep 0.02
  done
  return 1
}

# find_window NAME SECONDS, failing with MESSAGE when no window comes.
await_window() {
  find_window "$1" "$2" || fail "$3"
}

# Fails unless WINDOW is WIDTH x HEIGHT at the centre of the primary display
# (RandR's primary monitor of the screen DISPLAY names, or its first); sets x, y,
# screen_w, screen_h, screen_x and screen_y.
expect_centred() {
  local window=$1 width=$2 height=$3 geometry w h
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
  [ "$w" = "$width" ] && [ "$h" = "$height" ] || fail "size ${w}x${h}"
  [ "$x" = $((screen_x + (screen_w - width) / 2)) ] && [ "$y" = $((screen_y + (screen_h - height) / 2)) ] ||
    fail "at ($x, $y) on ${screen_w}x${screen_h}+${screen_x}+${screen_y}"
}

# Fails unless the window manager says it put nothing around WINDOW.
expect_unframed() {
  xprop -id "$1" _NET_FRAME_EXTENTS | grep -q '= 0, 0, 0, 0$' || fail "framed: $(xprop -id "$1" _NET_FRAME_EXTENTS)"
}

# Fails unless every pixel of WINDOW is the one colour, given as "(r,g,b)".
expect_one_colour() {
  local colours
  colours=$(xwd -silent -id "$1" | convert xwd:- -unique-colors txt:- | tail -n +2)
  [ "$(wc -l <<<"$colours")" = 1 ] || fail "more than one colour: $colours"
  grep -qF "$2" <<<"$colours" || fail "not $2: $colours"
}

# Fails unless process PID (a child of the caller) ends with status 0 within
# SECONDS of the call; sets ended to the milliseconds it took.
expect_exit_0() {
  local pid=$1 seconds=$2 start status
  start=$(date +%s%N)
  for _ in $(seq $((seconds * 20))); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  kill -0 "$pid" 2>/dev/null && fail "still running after $seconds s"
  ended=$((($(date +%s%N) - start) / 1000000))
  status=0
  wait "$pid" || status=$?
  [ "$status" = 0 ] || fail "exit status $status"
}

# Fails with MESSAGE unless WINDOW holds the keyboard focus within ten seconds
# (a loaded machine can hold a window manager's answer back for seconds).
expect_focused() {
  local focus
  for _ in $(seq 500); do [ "$(xdotool getwindowfocus)" = "$1" ] && return 0; sleep 0.02; done
  focus=$(xdotool getwindowfocus)
  fail "$2 (the focus is on $focus, \"$(xdotool getwindowname "$focus" 2>&1)\")"
}
