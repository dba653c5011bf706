#!/usr/bin/env bash
# The error box of a failed device start, on a display with no window manager:
# it appears over the main window holding the keyboard, says "Could not
# initialize Direct3D." under the caption "Error", and is dismissed by Return,
# Escape, Space, a click on OK and a close request; a SIGTERM while it is up ends the
# program through its normal shutdown. Every time: status 0 within one second.
# With no window manager to show the caption, the box shows it in a band of its
# own at the top; its text is anti-aliased (the desktop's fonts, rendered by FreeType), or
# in the core font's two colours when fontconfig finds no font at all.
# Usage: velmar_error_box_test.sh FAILING_VELMAR X_CLOSE_REQUEST
set -uo pipefail
velmar=$1
close_request=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# A fontconfig set-up with no font in it.
printf '<?xml version="1.0"?>\n<fontconfig></fontconfig>\n' >"$work/no-fonts.conf"

# What the box shows, from its screenshot (a 1-pixel border around it): the
# band's colour and height from its left edge, the bounding box of the pixels in
# the band that are not the band's colour (the caption), and how many colours the
# rest of the box has.
face_of() {
  xwd -silent -id "$1" | convert xwd:- txt:- | awk '
    NR > 1 { split($1, at, /[,:]/); match($0, /#[0-9A-F]+/); c[at[1] "," at[2]] = substr($0, RSTART, RLENGTH)
             if (at[1] > w) w = at[1]; if (at[2] > h) h = at[2] }
    END {
      band = c["1,1"]; for (y = 1; c["1," y] == band; y++) {}; bottom = y - 1
      left = w; right = -1; top = h; low = -1; n = 0
      for (y = 1; y <= bottom; y++) for (x = 1; x < w; x++) if (c[x "," y] != band) {
        n++; if (x < left) left = x; if (x > right) right = x; if (y < top) top = y; if (y > low) low = y }
      for (y = bottom + 1; y < h; y++) for (x = 1; x < w; x++) seen[c[x "," y]] = 1
      k = 0; for (s in seen) k++
      printf "band=%s height=%d caption=%d pixels at x %d-%d y %d-%d body-colours=%d\n",
             band, bottom, n, left, right, top, low, k }'
}

# FONTS is "desktop" (anti-aliased text) or "core" (two colours only).
check_face() {
  local face band height pixels left right colours
  face=$(face_of "$1")
  read -r band height pixels left right colours < <(sed -E \
    's/band=(#[0-9A-F]+) height=([0-9]+) caption=([0-9]+) pixels at x ([0-9-]+)-([0-9]+) .* body-colours=([0-9]+)/\1 \2 \3 \4 \5 \6/' \
    <<<"$face")
  [ "$band" != "#FFFFFF" ] && [ "$height" -ge 10 ] || fail "$2: no caption band: $face"
  # "Error" at the band's left: a word some 20 to 60 pixels wide.
  [ "$pixels" -ge 30 ] && [ "$left" -le 12 ] && [ $((right - left)) -ge 18 ] && [ $((right - left)) -le 60 ] ||
    fail "$2: no caption in the band: $face"
  if [ "$2" = core ]; then
    [ "$colours" = 2 ] || fail "core font: $colours colours: $face"
  else
    [ "$colours" -gt 2 ] || fail "desktop fonts: not anti-aliased: $face"
  fi
  echo "error box face ($2 fonts): $face"
}

for way in return escape space click close sigterm core-font; do
  if [ "$way" = core-font ]; then
    FONTCONFIG_FILE="$work/no-fonts.conf" "$velmar" 2>/dev/null & pid=$!
  else
    "$velmar" & pid=$!
  fi
  box=$(timeout 10 xdotool search --sync --onlyvisible --name '^Error$' | head -n 1) || { kill -9 "$pid"; fail "no box"; }
  for _ in $(seq 100); do [ "$(xdotool getwindowfocus)" = "$box" ] && break; sleep 0.01; done
  [ "$(xdotool getwindowfocus)" = "$box" ] || fail "$way: the box does not hold the keyboard"
  owner=$(xdotool search --onlyvisible --name '^Velmar$' | head -n 1)
  [ -n "$owner" ] || fail "$way: the main window is not shown"
  eval "$(xdotool getwindowgeometry --shell "$owner" | sed 's/^/OWNER_/')"
  eval "$(xdotool getwindowgeometry --shell "$box" | sed 's/^/BOX_/')"
  centre_x=$((BOX_X + BOX_WIDTH / 2)); centre_y=$((BOX_Y + BOX_HEIGHT / 2))
  [ $((centre_x - OWNER_X - OWNER_WIDTH / 2)) -le 1 ] && [ $((OWNER_X + OWNER_WIDTH / 2 - centre_x)) -le 1 ] &&
    [ $((centre_y - OWNER_Y - OWNER_HEIGHT / 2)) -le 1 ] && [ $((OWNER_Y + OWNER_HEIGHT / 2 - centre_y)) -le 1 ] ||
    fail "$way: box at ($BOX_X, $BOX_Y) ${BOX_WIDTH}x${BOX_HEIGHT} is not centred over its owner"
  case $way in
    return) check_face "$box" desktop ;;
    core-font) check_face "$box" core ;;
  esac
  start=$(date +%s%N)
  case $way in
    return | core-font) xdotool key Return ;;
    escape) xdotool key Escape ;;
    space) xdotool key space ;;
    click) xdotool mousemove --window "$box" $((BOX_WIDTH / 2)) $((BOX_HEIGHT - 33)) click 1 ;;
    close) "$close_request" "$box" ;;
    sigterm) kill -TERM "$pid" ;;
  esac
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.01; done
  elapsed=$((($(date +%s%N) - start) / 1000000))
  kill -0 "$pid" 2>/dev/null && { kill -9 "$pid"; fail "$way: still running after ${elapsed} ms"; }
  wait "$pid"
  status=$?
  [ "$status" = 0 ] || fail "$way: status $status"
  echo "error box: over its owner with the keyboard; $way ends it with status 0 in ${elapsed} ms"
done
