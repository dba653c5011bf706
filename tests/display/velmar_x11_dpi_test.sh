#!/usr/bin/env bash
# The error box on an X display whose desktop sets Xft.dpi (the root window's
# RESOURCE_MANAGER), with no window manager, so that the box shows its caption
# in a band of its own: at 192 the box and its band are twice as wide and as
# high as at 96, and at 144 the box one and a half times; its caption is rendered at that size, not
# stretched: at 192 at least four times as many pure white pixels as at 96 (a
# smoothed stretch has none), and its pixels not in 2 x 2 blocks of one colour
# (as a stretch by whole pixels would leave them). A value that is no number
# leaves the box at 96's size. Every time the box is dismissed by Return, status 0.
# Usage: velmar_x11_dpi_test.sh FAILING_VELMAR [FOLDER]  (FOLDER keeps the pictures)
set -uo pipefail
failing=$1
keep=${2:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; [ -n "${pid:-}" ] && kill -9 "$pid" 2>/dev/null; exit 1; }

# The box with RESOURCE_MANAGER set to $1, as the picture $2.
shoot() {
  xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "$1" || fail "RESOURCE_MANAGER not set"
  "$failing" & pid=$!
  box=$(timeout 10 xdotool search --sync --onlyvisible --name '^Error$' | head -n 1) || fail "$1: no box"
  # Drawn once exposed: the shot is taken once the band shows, in its own colour.
  local shown=""
  for _ in $(seq 100); do
    xwd -silent -id "$box" | convert xwd:- "$2" 2>/dev/null &&
      [[ $(convert "$2" -fill black -fuzz 3% +opaque '#334D80' -format '%@' info:- 2>/dev/null) =~ ^[0-9]{2,}x[0-9]{2,}\+ ]] &&
      shown=1 && break
    sleep 0.05
  done
  [ -n "$shown" ] || fail "$1: no band of #334D80 in the box"
  for _ in $(seq 100); do [ "$(xdotool getwindowfocus)" = "$box" ] && break; sleep 0.01; done
  xdotool key Return
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.01; done
  kill -0 "$pid" 2>/dev/null && fail "$1: still running after Return"
  wait "$pid" || fail "$1: status $?"
  pid=""
}

declare -A box band white split
for case in 96:'Xft.dpi:	96' 144:'Xft.dpi: 144' 192:'Xft.dpi:	192' malformed:'Xft.dpi: 19x2'; do
  name=${case%%:*}
  shoot "${case#*:}" "$work/$name.png"
  box[$name]=$(identify -format '%wx%h' "$work/$name.png")
  band[$name]=$(convert "$work/$name.png" -fill black -fuzz 3% +opaque '#334D80' -format '%@' info:-)
  caption="$work/$name-caption.png"
  convert "$work/$name.png" -crop "${band[$name]}" +repage "$caption"
  white[$name]=$(convert "$caption" -fill black +opaque '#FFFFFF' -format '%[fx:int(mean*w*h+0.5)]' info:-)
  # Aligned 2 x 2 blocks of the band's caption whose four pixels are not all one colour.
  split[$name]=$(convert "$caption" txt:- | awk '
    NR > 1 { split($1, at, /[,:]/); match($0, /#[0-9A-F]+/); c[at[1] "," at[2]] = substr($0, RSTART, RLENGTH)
             if (at[1] > w) w = at[1]; if (at[2] > h) h = at[2] }
    END { n = 0
          for (y = 0; y + 1 <= h; y += 2) for (x = 0; x + 1 <= w; x += 2) {
            p = c[x "," y]; if (c[x+1 "," y] != p || c[x "," y+1] != p || c[x+1 "," y+1] != p) n++ }
          print n }')
  [ -n "$keep" ] && cp "$work/$name.png" "$keep/x11-dpi-$name.png"
  echo "$name: box ${box[$name]}, band ${band[$name]}, ${white[$name]} pure white caption pixels, ${split[$name]} blocks of two colours"
done

scaled() { # $1 (WxH) times $2/2, rounded as the box rounds
  echo "$(((${1%x*} * $2 + 1) / 2))x$(((${1#*x} * $2 + 1) / 2))"
}
[ "${box[192]}" = "$(scaled "${box[96]}" 4)" ] || fail "the box is ${box[192]} at 192 dpi, ${box[96]} at 96"
[ "${band[192]%%+*}" = "$(scaled "${band[96]%%+*}" 4)" ] ||
  fail "the band is ${band[192]} at 192 dpi, ${band[96]} at 96"
[ "${box[144]}" = "$(scaled "${box[96]}" 3)" ] || fail "the box is ${box[144]} at 144 dpi, ${box[96]} at 96"
[ "${box[malformed]}" = "${box[96]}" ] || fail "a malformed Xft.dpi gave the box ${box[malformed]}"
[ "${white[96]}" -gt 0 ] || fail "no caption in the band at 96 dpi"
[ "${white[192]}" -ge $((4 * ${white[96]})) ] ||
  fail "the caption at 192 dpi is soft: ${white[192]} pure white pixels, against ${white[96]} at 96"
[ "${split[192]}" -ge $((${split[96]} / 2)) ] && [ "${split[192]}" -gt 0 ] ||
  fail "the caption at 192 dpi is stretched: ${split[192]} of its 2 x 2 blocks hold two colours, ${split[96]} at 96"
