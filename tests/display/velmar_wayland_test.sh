#!/usr/bin/env bash
# The real program as a native Wayland client of Weston (with_weston.sh: the X11
# backend, with the test compositor's F12 close shortcut, or the headless one with
# no seat): an 800 x 600 window all of mid-grey on the output wherever the
# compositor placed it, no cursor over it, presents paced at the output's rate,
# one poll of the compositor's socket a frame. Escape, the compositor's close and
# a protocol error it sends end it with status 0 within a second (where there is
# a seat), the first two with no arrow set on the way out; so does SIGTERM with
# the compositor stopped, and the compositor killed under it, which is said. A
# compositor stopped for seconds is waited out, no frame sent to it meanwhile. A file-size limit below a frame, and
# too few descriptors, are said, status 0. A start against a compositor that never answers
# ends on SIGTERM. A failed start shows the error box, which Return dismisses
# (SIGTERM without a seat). No trace of a run shows a request on an object the
# program had destroyed. It maps no X library. With DISPLAY set as well the
# program takes Wayland, unless VELMAR_HOST asks for X11; a copy outside the
# build tree finds no module in a trusted place, and says so with the box.
# Usage: velmar_wayland_test.sh VELMAR FAILING_VELMAR
# VELMAR_SANITIZED (set for the sanitizer build) skips the descriptor limits.
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/support/window_checks.sh"
. "$here/support/wayland_trace.sh"
. "$here/support/mapped_hosts.sh"
velmar=$1
failing=$2
work=$(mktemp -d)
trap 'kill -CONT "$VELMAR_WESTON_PID" 2>/dev/null; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; [ -n "${pid:-}" ] && kill -9 "$pid" 2>/dev/null; exit 1; }
x() { DISPLAY=$VELMAR_WESTON_X "$@"; }
size=${VELMAR_WESTON_SIZE:-1024x768}
out_w=${size%x*} out_h=${size#*x}
seat=$([ "$VELMAR_WESTON_BACKEND" = x11 ] && echo yes)

# The output as a picture in $work/screen.png.
screenshot() {
  if [ -n "$seat" ]; then
    x xwd -root -silent | convert xwd:- -crop "${out_w}x${out_h}+0+0" +repage "$work/screen.png"
  else
    # Its alpha is whatever the clients' buffers held in their unused byte.
    (cd "$work" && rm -f wayland-screenshot-*.png && weston-screenshooter >/dev/null 2>&1 &&
      convert wayland-screenshot-*.png -alpha off screen.png)
  fi
}
# The bounding box (WIDTHxHEIGHT+X+Y) of the pixels of colour $1 on the output.
area_of() { screenshot && convert "$work/screen.png" -fill black +opaque "$1" -format '%@' info:- 2>/dev/null; }

# Ends a running velmar by $1 (escape, close or sigterm) and says how long it took.
end_by() {
  case $1 in
    escape) x xdotool key Escape ;;
    close) x xdotool key F12 ;;
    protocol-error) x xdotool key F11 ;;
    sigterm) kill -TERM "$pid" ;;
  esac
  expect_exit_0 "$pid" 2 || fail "$1"
  pid=""
  [ "$ended" -le 1000 ] || fail "$1: took ${ended} ms"
  echo "$1: status 0 in ${ended} ms"
}

# Up means the whole window shows grey, and nothing else, with the pointer over its
# centre, which every placement of 800 x 600 on the output covers. The compositor
# draws its own cursor over a window that has not yet hidden it (for a frame or so
# after the window appears under it): wait until it has. TRACE is the trace's name.
start_velmar() {
  WAYLAND_DEBUG=client "$velmar" 2>"$work/$1" & pid=$!
  [ -n "$seat" ] && x xdotool mousemove $((out_w / 2)) $((out_h / 2))
  for _ in $(seq 100); do
    area=$(area_of '#808080')
    if [[ $area == 800x600+* ]]; then
      colours=$(convert "$work/screen.png" -crop "$area" -unique-colors txt:- | tail -n +2)
      [ "$(wc -l <<<"$colours")" = 1 ] && return 0
    fi
    sleep 0.05
  done
  fail "no 800x600 window all of mid-grey on the output (grey area: $area; colours in it: ${colours:-})"
}

# The checker itself catches both ways of writing an object, and lets an id go again.
printf '%s\n' ' -> wl_surface@20.destroy()' ' -> wl_surface@20.commit()' >"$work/bad-21"
printf '%s\n' ' -> xdg_toplevel#12.destroy()' ' -> xdg_toplevel#15.set_parent(xdg_toplevel#12)' >"$work/bad-23"
printf '%s\n' ' -> wl_buffer@9.destroy()' ' -> wl_shm_pool@8.create_buffer(new id wl_buffer@9, 0)' \
  ' -> wl_surface@3.attach(wl_buffer@9, 0, 0)' >"$work/good"
for bad in bad-21 bad-23; do
  (fail() { exit 1; }; expect_no_request_on_destroyed "$work/$bad" check >/dev/null) &&
    fail "the trace check let $(cat "$work/$bad") pass"
done
(expect_no_request_on_destroyed "$work/good" check >/dev/null) || fail "the trace check refused a reused id"

start_velmar normal.trace
maps=$(expect_maps_only "$pid" wayland) || exit 1
echo "maps: $(paste -sd ' ' <<<"$maps")"
sleep 2
rate=$(commit_rate "$work/normal.trace" 2)
hz=$(output_rate "$work/normal.trace")
answered=$(callback_rate "$work/normal.trace" 2)
[ -n "$hz" ] || fail "the output told no current mode's rate"
# Weston paints a client's frame below the output's nominal rate (about 50 Hz of 60
# on the X11 backend, 39 headless): one present for each frame it paints, never
# faster than the output, never as slow as half of it.
awk -v r="$rate" -v hz="$hz" -v a="$answered" 'BEGIN { exit !(r > hz / 2 && r < hz * 1.1 && r < a * 1.1 && r > a * 0.9) }' ||
  fail "$rate presents per second, with $answered frames painted, on an output of $hz Hz"
echo "window: 800x600 at ${area#800x600} on ${out_w}x${out_h}, mid-grey, no cursor over it;" \
  "$rate presents/s, $answered frames painted/s, output at $hz Hz"
if [ -n "$seat" ]; then
  end_by escape
  expect_no_request_on_destroyed "$work/normal.trace" "a run ended by Escape"
  start_velmar close.trace
  end_by close
  # The cursor shown again on the way out sets no arrow on the window about to go.
  for trace in normal close; do
    grep -E 'wl_pointer[@#][0-9]+\.set_cursor\([0-9]+, wl_surface' "$work/$trace.trace" &&
      fail "$trace: an arrow was set on the way out"
  done
  echo "Escape and close: no arrow set on the way out"
  # A protocol error from the compositor ends the program through its shutdown.
  start_velmar fault.trace
  end_by protocol-error
  grep -q 'protocol error' "$work/fault.trace" || fail "protocol error: none in the trace"
else
  end_by sigterm
  expect_no_request_on_destroyed "$work/normal.trace" "a run ended by SIGTERM"
fi

# One poll a frame: the pump right after the wait that read a frame's answer reads
# no more (two a frame when it looked again). Counted, start-up included.
WAYLAND_DEBUG=client strace -f -e trace=poll,ppoll -o "$work/polls" "$velmar" 2>"$work/polls.trace" & spid=$!
sleep 3
pid=$(pgrep -P "$spid")
kill -TERM "$pid"
wait "$spid"
pid=""
polls=$(grep -c -E '^[0-9]+ +p?poll\(' "$work/polls")
commits=$(grep -c -- '-> wl_surface[@#][0-9]*\.commit()' "$work/polls.trace")
[ "$commits" -gt 20 ] || fail "polls: only $commits commits in 3 s"
awk -v p="$polls" -v c="$commits" 'BEGIN { exit !(p < c * 1.5) }' || fail "$polls polls for $commits frames"
echo "$polls polls for $commits frames"

# A stopped compositor is waited out: no frame is sent while it reads nothing (a
# stop of 8 s filled the socket and ended the program when frames went on being
# committed), the program runs on, and once it resumes the window shows grey and
# ends as ever: a stop of 30 s where Escape can be typed, 8 s headless. SIGTERM
# during a stop ends it too.
stop_for=$([ -n "$seat" ] && echo 30 || echo 8)
start_velmar stopped.trace
kill -STOP "$VELMAR_WESTON_PID"
before=$(grep -c -- '-> wl_surface[@#][0-9]*\.commit()' "$work/stopped.trace")
sleep "$stop_for"
kill -0 "$pid" 2>/dev/null || { kill -CONT "$VELMAR_WESTON_PID"; fail "ended while the compositor was stopped: $(grep -v '^\[' "$work/stopped.trace" | head -n 3)"; }
during=$(($(grep -c -- '-> wl_surface[@#][0-9]*\.commit()' "$work/stopped.trace") - before))
kill -CONT "$VELMAR_WESTON_PID"
[ "$during" -le 1 ] || fail "compositor stopped: $during frames committed while it read nothing"
for _ in $(seq 100); do [[ $(area_of '#808080') == 800x600+* ]] && break; sleep 0.05; done
[[ $(area_of '#808080') == 800x600+* ]] || fail "compositor resumed: no grey window"
end_by "$([ -n "$seat" ] && echo escape || echo sigterm)"
echo "compositor stopped for $stop_for s: $during frames committed meanwhile; resumed, the window grey, and it ended"
start_velmar stopped-term.trace
kill -STOP "$VELMAR_WESTON_PID"
sleep 2
end_by sigterm
kill -CONT "$VELMAR_WESTON_PID"
echo "compositor stopped: SIGTERM still ended the program"

# A file-size limit below a frame's size, and too few file descriptors for a
# frame's memory (4) or for sending it (5): each is said, and the program ends
# with status 0.
# (The descriptor rows are skipped under the sanitizers, VELMAR_SANITIZED: UBSan
# probes memory through a pipe of its own, which those limits leave no room for.)
limits=("-f 1000:file-size limit")
[ -z "${VELMAR_SANITIZED:-}" ] && limits+=("-n 4:limit on open file descriptors" "-n 5:limit on open file descriptors")
for limit in "${limits[@]}"; do
  # Only the standard descriptors go with it: the limit counts from there.
  (for fd in /proc/self/fd/*; do
    fd=${fd##*/}
    [ "$fd" -gt 2 ] && eval "exec $fd>&-" 2>/dev/null
  done
  ulimit ${limit%%:*}
  exec "$velmar") 2>"$work/limited" & pid=$!
  expect_exit_0 "$pid" 5 || fail "ulimit ${limit%%:*}"
  pid=""
  # The host says it, or the loader, where the limit leaves it too few to check the module.
  said=$(grep -E '^(Wayland: |velmar: Wayland could not be loaded)' "$work/limited")
  [[ $said == *"${limit#*:}"* ]] || fail "ulimit ${limit%%:*}: not said: $(cat "$work/limited")"
  echo "ulimit ${limit%%:*}: status 0; said: $said"
done

# A compositor that takes the connection and never answers holds back no ending.
kill -STOP "$VELMAR_WESTON_PID"
"$velmar" 2>"$work/mute" & pid=$!
sleep 0.5
end_by sigterm
kill -CONT "$VELMAR_WESTON_PID"
echo "compositor mute at the start: SIGTERM ended the program"

# The error box of a failed start: its caption band on the output, then dismissed.
WAYLAND_DEBUG=client PATH=/nonexistent "$failing" 2>"$work/failed.trace" & pid=$!
box=""
for _ in $(seq 100); do
  box=$(area_of '#334D80')
  [[ $box =~ ^[0-9]{3}x[0-9]{2}\+ ]] && break
  box=""
  sleep 0.05
done
[ -n "$box" ] || fail "failed start: no error box on the output"
if [ -n "$seat" ]; then
  sleep 0.2  # its keyboard focus comes with its first frame
  x xdotool key Return
  expect_exit_0 "$pid" 2 || fail "failed start: Return"
  way=Return
else
  kill -TERM "$pid"
  expect_exit_0 "$pid" 2 || fail "failed start: SIGTERM"
  way=SIGTERM
fi
pid=""
grep -q 'xdg_toplevel[@#][0-9]*\.set_title("Error")' "$work/failed.trace" || fail "failed start: the box has no caption"
echo "failed start: the box's band at ${box#*+}, dismissed by $way, status 0 in ${ended} ms"
expect_no_request_on_destroyed "$work/failed.trace" "a failed start"

if [ -n "$seat" ]; then
  # With both displays at hand the program takes Wayland; VELMAR_HOST=x11 takes X11.
  DISPLAY=$VELMAR_WESTON_X WAYLAND_DEBUG=client "$velmar" 2>"$work/both.trace" & pid=$!
  for _ in $(seq 100); do [[ $(area_of '#808080') == 800x600+* ]] && break; sleep 0.05; done
  grep -q 'xdg_toplevel[@#][0-9]*\.set_title("Velmar")' "$work/both.trace" ||
    fail "with DISPLAY and WAYLAND_DISPLAY set: not a Wayland window"
  end_by sigterm
  echo "with DISPLAY and WAYLAND_DISPLAY set: the window is on Wayland"
  export DISPLAY=$VELMAR_WESTON_X
  VELMAR_HOST=x11 "$velmar" & pid=$!
  window=$(find_window '^Velmar$' 30 focused "$pid") || fail "VELMAR_HOST=x11: no window on the X display"
  x xdotool key Escape
  expect_exit_0 "$pid" 2 || fail "VELMAR_HOST=x11 beside Wayland: Escape"
  pid=""
  unset DISPLAY
  echo "VELMAR_HOST=x11 beside Wayland: the window is on the X display"
  # A copy of the executable finds no module in the places it trusts, nor takes
  # one planted beside it: it says so for each host, and with no host left its
  # box goes to standard error and it ends with status 0.
  mkdir "$work/alone" && cp "$velmar" "$work/alone/velmar"
  export DISPLAY=$VELMAR_WESTON_X
  said='^velmar: Wayland could not be loaded \(no velmar-wayland\.so in [^()]*\); trying X11
Error: Could not initialize Direct3D\.
velmar: X11 could not be loaded \(no velmar-x11\.so in [^()]*\); no host is left$'
  for module in missing broken; do
    if [ "$module" = broken ]; then
      mkdir -p "$work/lib/velmar/hosts" && for name in wayland x11; do
        echo "not a module" >"$work/lib/velmar/hosts/velmar-$name.so"
      done
    fi
    "$work/alone/velmar" 2>"$work/alone.err" & pid=$!
    expect_exit_0 "$pid" 10 || fail "$module modules: $(cat "$work/alone.err")"
    pid=""
    [[ $(cat "$work/alone.err") =~ $said ]] ||
      fail "$module modules: said: $(cat "$work/alone.err")"
    echo "$module modules: said, and the box on standard error"
  done
  unset DISPLAY
fi

# Last, since it ends the compositor: killed under the program, which then ends.
start_velmar killed.trace
kill -KILL "$VELMAR_WESTON_PID"
expect_exit_0 "$pid" 2 || fail "compositor killed"
pid=""
[ "$ended" -le 1000 ] || fail "compositor killed: took ${ended} ms"
said=$(grep -v '^\[' "$work/killed.trace" | grep '^Wayland: ')
[[ $said == "Wayland: the connection to the compositor is lost ("*")" ]] || fail "compositor killed: not said: ${said:-nothing}"
echo "compositor killed: status 0 in ${ended} ms; said: $said"
