#!/usr/bin/env bash
# The real program under floods of input and faults from outside, one table row
# at a time, each under an X server of its own with no window manager, or with one
# that never maps a window (shows "unmapped": the row waits for its map request). A
# row starts the program, waits for what it shows (its window, the error box, the
# notice of a driver that shows nothing, or the map request), does its untimed part
# (keys typed by xdotool, or a wait in ms after which the program must still run)
# and then its ending, and wants status 0 within the row's limit of the ending,
# and nothing written where the program ran. Then signals sent very early
# after exec: every one that arrives once main has begun ends the program with
# status 0; the loader's time before main is printed.
# Usage: velmar_faults_test.sh VELMAR FAILING_VELMAR X_CLOSE_REQUEST EARLY_SIGNAL NEVER_MAPPING_WM
# VELMAR_SANITIZED (set for the sanitizer build) doubles every limit and skips the
# four-descriptor row: UBSan probes memory through a pipe of its own, which that
# limit leaves no room for. VELMAR_ROWS, a pattern, picks rows by name.
set -uo pipefail
velmar=$(realpath "$1")
failing=$(realpath "$2")
close_request=$(realpath "$3")
early_signal=$(realpath "$4")
never_mapping_wm=$(realpath "$5")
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
)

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

  local pid
  case $name in
    four_fds_no_stderr) (ulimit -n 4; exec 2>&-; exec "$program") & pid=$! ;;
    no_session_bus)
      command -v dbus-launch >/dev/null || fail "$name: dbus-launch is missing (scripts/setup.sh installs dbus-x11)"
      env -u DBUS_SESSION_BUS_ADDRESS -u XDG_RUNTIME_DIR HOME="$home" "$program" 2>"$log" & pid=$! ;;
    driver_dummy) SDL_VIDEODRIVER=dummy "$program" 2>"$log" & pid=$! ;;
    driver_offscreen) SDL_VIDEODRIVER=offscreen "$program" 2>"$log" & pid=$! ;;
    *) "$program" 2>"$log" & pid=$! ;;
  esac

  local window=""
  case $shows in
    Velmar | Error)
      window=$(find_window "^$shows\$" 10 focused) || { kill -9 "$pid"; fail "$name: no $shows window"; } ;;
    notice)
      for _ in $(seq 500); do grep -q 'shows nothing' "$log" && break; sleep 0.02; done ;;
    unmapped)
      # The program now waits for a map that never comes.
      for _ in $(seq 1000); do grep -q 'map request' "$wm_log" && break; sleep 0.005; done
      grep -q 'map request' "$wm_log" || { kill -9 "$pid"; fail "$name: no map request"; } ;;
  esac

  case $before in
    keys:*) xdotool key --repeat "${before#keys:}" --delay 0 a ;;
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
  esac
  printf '%-24s status 0, exit in %4d ms (limit %d ms)\n' "$name" "$elapsed" "$allowed"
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

if [ "${6:-}" = --row ]; then
  run_row "$7"
  exit
fi
if [ "${6:-}" = --early ]; then
  run_early
  exit
fi
for row in "${rows[@]}"; do
  [[ $row =~ ${VELMAR_ROWS:-.} ]] || continue
  if [[ $row == four_fds* && -n ${VELMAR_SANITIZED:-} ]]; then
    echo "four_fds_no_stderr       skipped under the sanitizers"
    continue
  fi
  "$with_xvfb" "$0" "$velmar" "$failing" "$close_request" "$early_signal" "$never_mapping_wm" --row "$row" || exit 1
done
if [[ early_signals =~ ${VELMAR_ROWS:-.} ]]; then
  "$with_xvfb" "$0" "$velmar" "$failing" "$close_request" "$early_signal" "$never_mapping_wm" --early || exit 1
fi
