#!/usr/bin/env bash
# The real program paced by the display's mode, measured from outside: with a
# 59.94 Hz mode (60000/1001) current, then with a 75.47 Hz one (8487500/112463)
# switched to while it runs, its presents per second are within 0.1 % of the
# mode's exact rate. The rate is the slope of three seconds of frame times (the X
# damage reports on its window) over their refresh numbers, so neither a frame
# seen late nor a missed refresh moves it. Escape then ends it with status 0.
# Usage: velmar_refresh_test.sh VELMAR DAMAGE_COUNTER
set -euo pipefail
velmar=$1
counter=$2
work=$(mktemp -d)
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  [ -n "${counting:-}" ] && kill "$counting" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

xrandr --newmode ntsc 108 1280 1328 1440 1716 1024 1025 1028 1050
xrandr --addmode screen ntsc
xrandr --newmode odd 135.8 1280 1296 1440 1688 1024 1025 1028 1066
xrandr --addmode screen odd
xrandr --output screen --mode ntsc

"$counter" --each >"$work/counts" & counting=$!
for _ in $(seq 100); do grep -q ready "$work/counts" && break; sleep 0.05; done
"$velmar" & pid=$!
for _ in $(seq 100); do grep -q first "$work/counts" && break; sleep 0.05; done
grep -q first "$work/counts" || fail "no frame reached the screen"

# Presents per second against NUMERATOR/DENOMINATOR, over the frames of the next
# three seconds: between the counter's next two "count" marks.
windows=0
measure() {
  local name=$1 numerator=$2 denominator=$3
  sleep 0.5
  kill -USR1 "$counting"
  sleep 3
  kill -USR1 "$counting"
  sleep 0.2
  windows=$((windows + 1))
  awk -v n="$numerator" -v d="$denominator" -v name="$name" -v window="$windows" '
    /^count/ { marks++ }
    /^frame/ && marks == 2 * window - 1 { t[frames++] = $2 - 0 }
    # The least-squares slope of the first UPTO frame times over their refreshes.
    function fit(upto,   i, sk, st, skk, skt, r, u) {
      for (i = 0; i < upto; i++) { r = k[i]; u = t[i] - t[0]; sk += r; st += u; skk += r * r; skt += r * u }
      return (upto * skt - sk * st) / (upto * skk - sk * sk)
    }
    END {
      # A first period: the median frame interval, whatever the rate.
      for (i = 1; i < frames; i++) {
        gap = t[i] - t[i - 1]
        for (j = i - 1; j >= 1 && gaps[j] > gap; j--) gaps[j + 1] = gaps[j]
        gaps[j + 1] = gap
      }
      period = gaps[int(frames / 2)]
      # A frame is never early, only late: it takes the last refresh at or before
      # it, on the grid through the least late of the twenty frames before it.
      # So a frame seen late by up to 85 % of a period moves no refresh number.
      k[0] = 0
      for (i = 1; i < frames; i++) {
        low = t[i - 1] - period * k[i - 1]
        for (j = i > 20 ? i - 20 : 0; j < i; j++) if (t[j] - period * k[j] < low) low = t[j] - period * k[j]
        step = int((t[i] - low) / period - k[i - 1] + 0.15)
        k[i] = k[i - 1] + (step < 1 ? 1 : step)
        if (i % 20 == 0) period = fit(i + 1)
      }
      rate = 1e9 / fit(frames); exact = n / d; off = (rate - exact) / exact * 100
      printf "%s mode %d/%d = %.4f Hz: %.4f presents/s (%+.3f %%), %d frames over %d refreshes\n",
             name, n, d, exact, rate, off, frames, k[frames - 1] + 1
      exit (off < 0 ? -off : off) < 0.1 ? 0 : 1 }' "$work/counts" || fail "$name: presents per second off the mode's rate"
}
measure ntsc 60000 1001
xrandr --output screen --mode odd
measure odd 8487500 112463

xdotool key Escape
for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
set +e
wait "$pid"
status=$?
pid=""
[ "$status" = 0 ] || fail "exit status $status"
echo "Escape: status 0"
