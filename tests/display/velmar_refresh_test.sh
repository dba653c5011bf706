#!/usr/bin/env bash
# The real program paced by the display's mode, seen from outside: started under
# a 59.94 Hz mode (60000/1001), then switched while it runs to a faster 75.47 Hz
# one (8487500/112463), back, to a slower 50 Hz one and back again. In each mode
# the frames the X server draws in its window (damage reports) over a few seconds
# come within 5 % of the mode's rate, which tells the modes apart, and from each
# switch on no frame comes more than 4 periods (of the slower mode) after the one
# before it. The arithmetic is proved exactly elsewhere, against a virtual clock;
# these limits are coarse enough for a machine with every core busy.
# Escape then ends it with status 0. Usage: velmar_refresh_test.sh VELMAR DAMAGE_COUNTER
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

# Modes of the screen's size: name, mode line, exact rate (dot clock / totals).
modes=(
  "ntsc 108 1280 1328 1440 1716 1024 1025 1028 1050 60000/1001"
  "odd 135.8 1280 1296 1440 1688 1024 1025 1028 1066 8487500/112463"
  "fifty 90 1280 1328 1440 1500 1024 1025 1028 1200 50/1"
)
declare -A rate
for mode in "${modes[@]}"; do
  read -r -a words <<<"$mode"
  xrandr --newmode "${words[@]:0:10}"
  xrandr --addmode screen "${words[0]}"
  rate[${words[0]}]=${words[10]}
done
xrandr --output screen --mode ntsc

"$counter" --each >"$work/counts" & counting=$!
for _ in $(seq 100); do grep -q ready "$work/counts" && break; sleep 0.05; done
"$velmar" & pid=$!
for _ in $(seq 100); do grep -q first "$work/counts" && break; sleep 0.05; done
grep -q first "$work/counts" || fail "no frame reached the screen"

# Marks a moment in the counter's output: its frame count and time then.
marks=0
mark() {
  kill -USR1 "$counting"
  marks=$((marks + 1))
  for _ in $(seq 100); do [ "$(grep -c '^count' "$work/counts")" -ge "$marks" ] && break; sleep 0.02; done
}

# Switches to MODE (unless it is current) and judges the frames from the switch
# on: the longest gap, and the rate over SECONDS after half a second of settling.
current=ntsc
phase() {
  local mode=$1 seconds=$2 first=$((marks + 1))
  mark
  [ "$mode" = "$current" ] || xrandr --output screen --mode "$mode"
  sleep 0.5
  mark
  sleep "$seconds"
  mark
  awk -v name="$current -> $mode" -v was="${rate[$current]}" -v now="${rate[$mode]}" -v first="$first" '
    function hz(fraction,   p) { split(fraction, p, "/"); return p[1] / p[2] }
    /^count/ { marks++; if (marks == first + 1) { c0 = $2; t0 = $3 } if (marks == first + 2) { c1 = $2; t1 = $3 } }
    /^frame/ { if (marks >= first && marks < first + 2 && last > 0 && $2 - last > gap) gap = $2 - last; last = $2 }
    END {
      exact = hz(now); slower = hz(was) < exact ? hz(was) : exact
      presents = (c1 - c0) / ((t1 - t0) / 1e9); off = (presents - exact) / exact * 100
      limit = 4e9 / slower
      printf "%s (%s = %.2f Hz): %.2f presents/s (%+.1f %%) over %d frames; longest gap %.1f ms (limit %.1f ms)\n",
             name, now, exact, presents, off, c1 - c0, gap / 1e6, limit / 1e6
      if (off > 5 || off < -5) { print "  presents per second more than 5 % off the mode'"'"'s rate"; bad = 1 }
      if (gap > limit) { print "  a gap of more than 4 periods"; bad = 1 }
      exit bad }' "$work/counts" || fail "$current -> $mode"
  current=$mode
}
phase ntsc 2.5
phase odd 2.5
phase ntsc 2.5
phase fifty 2.5
phase ntsc 2.5

xdotool key Escape
for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
set +e
wait "$pid"
status=$?
pid=""
[ "$status" = 0 ] || fail "exit status $status"
echo "Escape: status 0"
