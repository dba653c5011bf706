#!/usr/bin/env bash
# The real program under floods of input and faults from outside, one table row
# at a time, each under an X server of its own with no window manager, or with one
# that never maps a window (shows "unmapped": the row waits for its map request). A
# row starts the program, waits for what it shows (its window, the error box, the
# notice of a driver that shows nothing, or the map request), does its untimed part
# (keys typed by xdotool or flooded through XTest, a wait in ms after which the
# program must still run, or the X server stopped for a while) and then its
# ending, and wants status 0 within the row's limit of the ending, and nothing
# written where the program ran. Rows that flood keys give the program's peak
# memory, which the flood may raise only by a bound. Then signals sent very early
# after exec: every one that arrives once main has begun ends the program with
# status 0; the loader's time before main is printed.
# Usage: velmar_faults_test.sh VELMAR FAILING_VELMAR X_CLOSE_REQUEST EARLY_SIGNAL NEVER_MAPPING_WM XTEST_KEYS
#        MUTE_DISPLAY
# VELMAR_SANITIZED (set for the sanitizer build) doubles every limit and skips the
# four-descriptor row: UBSan probes memory through a pipe of its own, which that
# limit leaves no room for. VELMAR_ROWS, a pattern, picks rows by name.
set -uo pipefail
velmar=$(realpath "$1")
failing=$(realpath "$2")
close_request=$(realpath "$3")
early_signal=$(realpath "$4")
never_mapping_wm=$(realpath "$5")
xtest_keys=$(realpath "$6")
mute_display=$(realpath "$7")
with_xvfb="$(cd "$(dirname "$0")/../support" && pwd)/with_xvfb.sh"
scale=1
[ -n "${VELMAR_SANITIZED:-}" ] && scale=2

# name                      program  shows    before       ending       limit (ms)
rows=(
  "keys_2000_then_sigterm   velmar   Velmar   keys:2000    sigterm      1000"
  "keys_2000_then_close     velmar   Velmar   keys:2000    close:1      1000"
  "keys_12000_then_escape   velmar   Velmar   keys:12000   escape       2000"
  "close_requests_600       velmar   Velmar   -            close:600    1000"
  "server_killed            velmar   Velmar   -            kill-server  1000"
  "server_killed_under_box  failing  Error    -            kill-server  1000"
  "window_killed            velmar   Velmar   -            windowkill   1000"
  "window_destroyed         velmar   Velmar   -            destroy      1000"
  "box_killed               failing  Error    -            windowkill   1000"
  "box_destroyed            failing  Error    -            destroy      1000"
  "four_fds_no_stderr       failing  -        -            none         2000"
  "no_session_bus           velmar   Velmar   -            escape       1000"
  "driver_dummy             velmar   notice   -            sigterm      1000"
  "driver_offscreen         velmar   notice   -            sigterm      1000"
  "unmapped_sigterm         velmar   unmapped -            sigterm      1000"
  "unmapped_server_killed   velmar   unmapped -            kill-server  1000"
  "unmapped_5s_sigterm      velmar   unmapped wait:5000    sigterm      1000"
  "mute_display_sigterm     velmar   -        wait:500     sigterm      1000"
  "mute_session_bus         velmar   Velmar   -            sigterm      1000"
  "server_stopped_sigterm   velmar   Velmar   stop:500     sigterm      1000"
  "server_stopped_resumed   velmar   Velmar   stop:500     cont-escape  1000"
  "mode_0.01hz_sigterm      velmar   Velmar   wait:200     sigterm      1000"
  "xtest_keys_100000        velmar   Velmar   xtest:100000 sigterm      1000"
  "wrong_xauthority         velmar   -        -            none         2000"
)
# How far (KiB) a flood may raise the program's peak resident memory above its
# peak before it; doubled with the sanitizers.
growth_limit_kib=8192

fail() { echo "FAIL: $*" >&2; exit 1; }
source "$(dirname "$0")/../support/window_checks.sh"

# One row, under the display with_xvfb.sh started for it.
run_row() {
  local name program shows before ending limit
  read -r name program shows before ending limit <<<"$1"
  [ "$program" = velmar ] && program=$velmar || program=$failing
  work=$(mktemp -d)
  log=$(mktemp)
  home=$(mktemp -d)
  trap 'rm -rf "$work" "$log" "$home"' EXIT
  cd "$work" || return 1
  if [ "$shows" = unmapped ]; then
    wm_log=$(mktemp)
    "$never_mapping_wm" >"$wm_log" 2>&1 &
    wm=$!
    trap 'kill "$wm" 2>/dev/null; rm -rf "$work" "$log" "$home" "$wm_log"' EXIT
    for _ in $(seq 500); do grep -q ready "$wm_log" && break; sleep 0.01; done
    grep -q ready "$wm_log" || fail "$name: the window manager did not start: $(cat "$wm_log")"
  fi

  local pid display=$DISPLAY bus=${DBUS_SESSION_BUS_ADDRESS:-}
  case $name in
    mute_display_sigterm | mute_session_bus)
      "$mute_display" >"$work.mute" & mute=$!
      trap 'kill "$mute" 2>/dev/null; rm -rf "$work" "$work.mute" "$log" "$home"' EXIT
      for _ in $(seq 500); do [ -s "$work.mute" ] && break; sleep 0.01; done
      if [ "$name" = mute_session_bus ]; then
        bus="tcp:host=127.0.0.1,port=$(($(cat "$work.mute") + 6000))"
      else
        display="127.0.0.1:$(cat "$work.mute")"
      fi ;;
    mode_0.01hz_sigterm)
      # 18018 Hz over 1716 x 1050 a frame: one frame each 100 s.
      xrandr --newmode slow 0.018018 1280 1328 1440 1716 1024 1025 1028 1050 && xrandr --addmode screen slow &&
        xrandr --output screen --mode slow || fail "$name: no 0.01 Hz mode" ;;
    wrong_xauthority)
      # A server of its own that wants a cookie; the program is given another one.
      printf '\xff\xff\x00\x00\x00\x00\x00\x12MIT-MAGIC-COOKIE-1\x00\x10%s' 0123456789abcdef >"$home/right"
      printf '\xff\xff\x00\x00\x00\x00\x00\x12MIT-MAGIC-COOKIE-1\x00\x10%s' fedcba9876543210 >"$home/wrong"
      Xvfb -displayfd 3 -auth "$home/right" -nolisten tcp 3>"$home/display" 2>/dev/null & guarded=$!
      trap 'kill "$guarded" 2>/dev/null; rm -rf "$work" "$log" "$home"' EXIT
      for _ in $(seq 500); do [ -s "$home/display" ] && break; sleep 0.01; done
      display=":$(head -n 1 "$home/display")" ;;
  esac
  case $name in
    four_fds_no_stderr) (ulimit -n 4; exec 2>&-; exec "$program") & pid=$! ;;
    no_session_bus)
      command -v dbus-launch >/dev/null || fail "$name: dbus-launch is missing (scripts/setup.sh installs dbus-x11)"
      env -u DBUS_SESSION_BUS_ADDRESS -u XDG_RUNTIME_DIR HOME="$home" "$program" 2>"$log" & pid=$! ;;
    driver_dummy) SDL_VIDEODRIVER=dummy "$program" 2>"$log" & pid=$! ;;
    driver_offscreen) SDL_VIDEODRIVER=offscreen "$program" 2>"$log" & pid=$! ;;
    wrong_xauthority) DISPLAY=$display XAUTHORITY=$home/wrong "$program" 2>"$log" & pid=$! ;;
    xtest_*)
      # AddressSanitizer keeps freed memory aside (256 MiB) to catch late uses: not here.
      ASAN_OPTIONS="${ASAN_OPTIONS:-}:quarantine_size_mb=0:thread_local_quarantine_size_kb=0" "$program" 2>"$log" &
      pid=$! ;;
    mute_session_bus) DBUS_SESSION_BUS_ADDRESS=$bus "$program" 2>"$log" & pid=$! ;;
    *) DISPLAY=$display "$program" 2>"$log" & pid=$! ;;
  esac

  local window=""
  case $shows in
    Velmar | Error)
      window=$(find_window "^$shows\$" 30 focused) || { kill -9 "$pid"; fail "$name: no $shows window"; } ;;
    notice)
      for _ in $(seq 500); do grep -q 'shows nothing' "$log" && break; sleep 0.02; done ;;
    unmapped)
      # The program now waits for a map that never comes.
      for _ in $(seq 1000); do grep -q 'map request' "$wm_log" && break; sleep 0.005; done
      grep -q 'map request' "$wm_log" || { kill -9 "$pid"; fail "$name: no map request"; } ;;
  esac

  local peak="" base=""
  case $before in
    keys:*) xdotool key --repeat "${before#keys:}" --delay 0 a ;;
    xtest:*)
      base=$(awk '/^VmHWM/ { print $2 }' "/proc/$pid/status")
      "$xtest_keys" "${before#xtest:}" a || fail "$name: the keys could not be sent"
      peak=$(awk '/^VmHWM/ { print $2 }' "/proc/$pid/status") ;;
    stop:*)
      kill -STOP "$VELMAR_XVFB_PID"
      trap 'kill -CONT "$VELMAR_XVFB_PID"; rm -rf "$work" "$log" "$home"' EXIT
      local ms=${before#stop:}
      sleep "$((ms / 1000)).$(printf %03d $((ms % 1000)))"
      kill -0 "$pid" 2>/dev/null || fail "$name: ended by itself while the server was stopped" ;;
    wait:*)
      local ms=${before#wait:}
      sleep "$((ms / 1000)).$(printf %03d $((ms % 1000)))"
      kill -0 "$pid" 2>/dev/null || fail "$name: ended by itself during the wait; $(head -c 500 "$log")" ;;
  esac

  local start
  start=$(date +%s%N)
  case $ending in
    sigterm) kill -TERM "$pid" ;;
    escape) xdotool key Escape ;;
    close:*) "$close_request" "$window" "${ending#close:}" ;;
    kill-server) kill "$VELMAR_XVFB_PID" ;;
    windowkill) xdotool windowkill "$window" ;;
    destroy) "$close_request" --destroy "$window" ;;
    cont-escape) kill -CONT "$VELMAR_XVFB_PID" && xdotool key Escape ;;
  esac
  local allowed=$((limit * scale)) elapsed
  for _ in $(seq $((allowed / 10 + 100))); do kill -0 "$pid" 2>/dev/null || break; sleep 0.01; done
  elapsed=$((($(date +%s%N) - start) / 1000000))
  if kill -0 "$pid" 2>/dev/null; then
    kill -9 "$pid"
    fail "$name: still running ${elapsed} ms after the ending"
  fi
  wait "$pid"
  local status=$?
  [[ $before == stop:* ]] && kill -CONT "$VELMAR_XVFB_PID"
  [ "$status" = 0 ] || fail "$name: status $status; $(head -c 500 "$log")"
  [ "$elapsed" -le "$allowed" ] || fail "$name: took ${elapsed} ms (limit ${allowed} ms)"
  [ -z "$(ls -A "$work")" ] || fail "$name: wrote $(ls -A "$work")"
  case $name in
    no_session_bus)
      [ -z "$(find "$home" -mindepth 1)" ] || fail "$name: wrote under HOME: $(find "$home" -mindepth 1)"
      local bus
      for bus in $(pgrep -x dbus-daemon) $(pgrep -x dbus-launch); do
        { tr '\0' '\n' <"/proc/$bus/environ"; } 2>/dev/null | grep -qx "HOME=$home" && fail "$name: left $bus: $(ps -o args= -p "$bus")"
      done ;;
    driver_*)
      [ "$(wc -l <"$log")" = 1 ] || fail "$name: not a one-line notice: $(cat "$log")" ;;
    wrong_xauthority)
      # The error box on standard error, and one line with the reason.
      [ "$(wc -l <"$log")" = 2 ] && [ "$(grep -c 'not authorised' "$log")" = 1 ] &&
        [ "$(grep -ci 'authori[sz]' "$log")" = 1 ] || fail "$name: not one line naming the reason: $(cat "$log")" ;;
  esac
  if [ -n "$peak" ]; then
    [ $((peak - base)) -le $((growth_limit_kib * scale)) ] ||
      fail "$name: peak memory ${peak} KiB, ${base} KiB before (growth limit $((growth_limit_kib * scale)) KiB)"
    peak=", peak memory $((peak / 1024)) MiB ($((base / 1024)) MiB before)"
  fi
  printf '%-24s status 0, exit in %4d ms (limit %d ms)%s\n' "$name" "$elapsed" "$allowed" "$peak"
}

# Signals within the first milliseconds after exec, and as soon as main begins.
run_early() {
  local signal when out loader=""
  for signal in TERM INT HUP; do
    out=$("$early_signal" "$signal" main "$velmar") || fail "$out"
    echo "$out"
    loader+=" $(awk '{ print $2 }' <<<"$out")"
  done
  for when in 0 2000 4000 6000 8000 10000 15000 20000; do
    for signal in TERM INT; do
      out=$("$early_signal" "$signal" "$when" "$velmar") || fail "$out"
      echo "$out"
    done
  done
  echo "exec to main (us):$loader"
}

if [ "${8:-}" = --row ]; then
  run_row "$9"
  exit
fi
if [ "${8:-}" = --early ]; then
  run_early
  exit
fi
for row in "${rows[@]}"; do
  [[ $row =~ ${VELMAR_ROWS:-.} ]] || continue
  if [[ $row == four_fds* && -n ${VELMAR_SANITIZED:-} ]]; then
    echo "four_fds_no_stderr       skipped under the sanitizers"
    continue
  fi
  "$with_xvfb" "$0" "$velmar" "$failing" "$close_request" "$early_signal" "$never_mapping_wm" "$xtest_keys" \
    "$mute_display" --row "$row" || exit 1
done
if [[ early_signals =~ ${VELMAR_ROWS:-.} ]]; then
  "$with_xvfb" "$0" "$velmar" "$failing" "$close_request" "$early_signal" "$never_mapping_wm" "$xtest_keys" \
    "$mute_display" --early || exit 1
fi
