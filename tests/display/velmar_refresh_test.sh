#!/usr/bin/env bash
# The real program paced by the display's mode, measured from outside: with a
# 59.94 Hz mode (60000/1001) current, then with a 75.47 Hz one (8487500/112463)
# switched to while it runs, its presents per second (from the mean interval of
# the X damage reports on its window over three seconds) are within 0.1 % of the
# mode's exact rate. Escape then ends it with status 0.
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

"$counter" >"$work/counts" & counting=$!
for _ in $(seq 100); do grep -q ready "$work/counts" && break; sleep 0.05; done
"$velmar" & pid=$!
for _ in $(seq 100); do grep -q first "$work/counts" && break; sleep 0.05; done
grep -q first "$work/counts" || fail "no frame reached the screen"

# Presents per second against NUMERATOR/DENOMINATOR, over three seconds of frames.
measure() {
  local name=$1 numerator=$2 denominator=$3
  sleep 0.5
  kill -USR1 "$counting"  # starts a fresh set of intervals
  sleep 3
  kill -USR1 "$counting"
  sleep 0.2
  local mean
  mean=$(awk '/^count/ { mean = $5 } END { print mean }' "$work/counts")
  awk -v mean="$mean" -v n="$numerator" -v d="$denominator" -v name="$name" 'BEGIN {
    rate = 1e6 / mean; exact = n / d; off = (rate - exact) / exact * 100
    printf "%s mode %d/%d = %.4f Hz: %.4f presents/s (%+.3f %%)\n", name, n, d, exact, rate, off
    exit (off < 0 ? -off : off) < 0.1 ? 0 : 1 }' || fail "$name: presents per second off the mode's rate"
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
