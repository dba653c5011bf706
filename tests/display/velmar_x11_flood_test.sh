#!/usr/bin/env bash
# The real program while two other clients flood its window with what any client
# may send it (ClientMessages that are no close request, _NET_WM_PING, synthetic
# ConfigureNotify) for SECONDS (default 20): its peak resident memory stays within
# twice its peak before the flood, and the ending that follows (Escape through
# XTest, or a close request) gives status 0 within 1 s. Then the error box, flooded
# a second with ClientMessages whose first value is WM_DELETE_WINDOW but whose
# type is not WM_PROTOCOLS, stays until its close request. Then a second of another
# client's imitations of the server's own reports (the window destroyed, unmapped,
# its focus gone) changes nothing: the program runs on, and Escape ends it with
# status 0 within 1 s. One X server per row,
# no window manager. With VELMAR_SANITIZED (set for the sanitizer build) the
# endings are held to status 0 within 30 s only, and their time is printed: the
# sanitized program reads events several times slower than two clients send them,
# and the backlog waits at the server (6 to 9 s after 20 s of flood); memory is
# held to the same bound.
# Usage: velmar_x11_flood_test.sh VELMAR FAILING_VELMAR X_FLOOD X_CLOSE_REQUEST [SECONDS]
set -uo pipefail
velmar=$(realpath "$1")
failing=$(realpath "$2")
flood=$(realpath "$3")
close_request=$(realpath "$4")
seconds=${5:-20}
limit=1
[ -n "${VELMAR_SANITIZED:-}" ] && limit=30
with_xvfb="$(cd "$(dirname "$0")/../support" && pwd)/with_xvfb.sh"
fail() { echo "FAIL: $*" >&2; exit 1; }
source "$(dirname "$0")/../support/window_checks.sh"

run_row() {
  local ending=$1 pid window base peak
  log=$(mktemp)
  trap 'rm -f "$log"' EXIT
  if [ "$ending" = box ]; then
    "$failing" 2>"$log" & pid=$!
    window=$(find_window '^Error$' 30 focused) || { kill -9 "$pid"; fail "box: no focused box"; }
    "$flood" "$window" 1 messages >/dev/null 2>&1
    sleep 0.2
    kill -0 "$pid" 2>/dev/null || fail "box: dismissed by messages of another type"
    "$close_request" "$window"
    expect_exit_0 "$pid" "$limit"
    printf 'box    stayed through a second of messages of another type, closed with status 0 in %d ms\n' "$ended"
    return
  fi
  if [ "$ending" = imitations ]; then
    "$velmar" 2>"$log" & pid=$!
    window=$(find_window '^Velmar$' 30 focused "$pid") || { kill -9 "$pid"; fail "imitations: no focused window"; }
    "$flood" "$window" 1 imitations >/dev/null 2>&1
    sleep 0.2
    kill -0 "$pid" 2>/dev/null || fail "imitations: ended by another client's imitations; $(head -c 500 "$log")"
    xdotool key Escape
    expect_exit_0 "$pid" "$limit"
    printf 'imitations of the server'"'"'s reports for a second changed nothing; Escape, status 0 in %d ms\n' "$ended"
    return
  fi
  # AddressSanitizer keeps freed memory aside (256 MiB) to catch late uses: not here.
  ASAN_OPTIONS="${ASAN_OPTIONS:-}:quarantine_size_mb=0:thread_local_quarantine_size_kb=0" "$velmar" 2>"$log" &
  pid=$!
  window=$(find_window '^Velmar$' 30 focused "$pid") || { kill -9 "$pid"; fail "$ending: no focused window"; }
  base=$(awk '/^VmHWM/ { print $2 }' "/proc/$pid/status")
  "$flood" "$window" "$seconds" mixed >/dev/null & local first=$!
  "$flood" "$window" "$seconds" configure >/dev/null & local second=$!
  local sent=0
  wait "$first" && wait "$second" && sent=1
  kill -0 "$pid" 2>/dev/null || fail "$ending: ended by itself during the flood; $(head -c 500 "$log")"
  [ "$sent" = 1 ] || fail "$ending: a flood could not be sent"
  peak=$(awk '/^VmHWM/ { print $2 }' "/proc/$pid/status")
  case $ending in
    escape) xdotool key Escape ;;
    close) "$close_request" "$window" ;;
  esac
  expect_exit_0 "$pid" "$limit"
  [ "$peak" -le $((2 * base)) ] || fail "$ending: peak memory ${peak} KiB after the flood, ${base} KiB before"
  printf '%-6s after %s s of flood: peak memory %d KiB (%d KiB before), status 0 in %d ms\n' "$ending" "$seconds" \
    "$peak" "$base" "$ended"
}

if [ "${6:-}" = --row ]; then
  run_row "$7"
  exit
fi
for ending in escape close box imitations; do
  "$with_xvfb" "$0" "$velmar" "$failing" "$flood" "$close_request" "$seconds" --row "$ending" || exit 1
done
