#!/usr/bin/env bash
# The error box on a Weston output of scale 2 (headless backend) against the
# same at scale 1: its caption band twice as wide and as high, and its caption
# as sharp, with at least four times as many pure white pixels (its glyphs'
# inner pixels). A box drawn at scale 1 and stretched by the compositor has its
# caption's every pixel blended with the band, and so none.
# Usage: velmar_wayland_scale_test.sh FAILING_VELMAR
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
failing=$1
fail() { echo "FAIL: $*" >&2; [ -n "${pid:-}" ] && kill -9 "$pid" 2>/dev/null; exit 1; }

if [ "${2:-}" = inside ]; then
  # Under with_weston.sh: the failed start's box on the output, saved as $3.
  . "$here/support/window_checks.sh"
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  "$failing" 2>"$work/err" & pid=$!
  shot=""
  for _ in $(seq 100); do
    (cd "$work" && rm -f wayland-screenshot-*.png && weston-screenshooter >/dev/null 2>&1 &&
      convert wayland-screenshot-*.png -alpha off "$3") &&
      [[ $(convert "$3" -fill black +opaque '#334D80' -format '%@' info:- 2>/dev/null) =~ ^[0-9]{3,}x[0-9]{2,}\+ ]] &&
      shot=1 && break
    sleep 0.05
  done
  [ -n "$shot" ] || fail "no error box on the output"
  kill -TERM "$pid"
  expect_exit_0 "$pid" 2
  exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
declare -A band white
for scale in 1 2; do
  VELMAR_WESTON_BACKEND=headless VELMAR_WESTON_SCALE=$scale "$here/support/with_weston.sh" "$0" "$failing" inside \
    "$work/scale$scale.png" || fail "scale $scale: the box was not shown"
  band[$scale]=$(convert "$work/scale$scale.png" -fill black +opaque '#334D80' -format '%@' info:-)
  white[$scale]=$(convert "$work/scale$scale.png" -crop "${band[$scale]}" +repage -fill black +opaque '#FFFFFF' \
    -format '%[fx:int(mean*w*h+0.5)]' info:-)
done
size1=${band[1]%%+*} size2=${band[2]%%+*}
[ "$size2" = "$((2 * ${size1%x*}))x$((2 * ${size1#*x}))" ] || fail "the band is $size2 at scale 2, $size1 at scale 1"
[ "${white[1]}" -gt 0 ] || fail "no caption in the band at scale 1"
[ "${white[2]}" -ge $((4 * ${white[1]})) ] ||
  fail "the caption at scale 2 is soft: ${white[2]} pure white pixels, against ${white[1]} at scale 1"
echo "scale 1: band $size1, ${white[1]} pure white caption pixels; scale 2: band $size2, ${white[2]}"
