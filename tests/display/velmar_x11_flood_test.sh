#!/usr/bin/env bash
# The real program while two other clients flood its window with what any client
# may send it (ClientMessages that are no close request, _NET_WM_PING, synthetic
# ConfigureNotify) for SECONDS (default 20): its peak resident memory stays within
# twice its peak before the flood, and the ending that follows (Escape through
# XTest, or a close request) gives status 0 within 1 s. One X server per row, no
# window manager.
# Usage: velmar_x11_flood_test.sh VELMAR X_FLOOD X_CLOSE_REQUEST [SECONDS]
set -uo pipefail
velmar=$(realpath "$1")
flood=$(realpath "$2")
close_request=$(realpath "$3")
seconds=${4:-20}
with_xvfb="$(cd "$(dirname "$0")/../support" && pwd)/with_xvfb.sh"
fail() { echo "FAIL: $*" >&2; exit 1; }
source "$(dirname "$0")/../support/window_checks.sh"

run_row() {
  local ending=$1 log pid window base peak
  log=$(mktemp)
  trap 'rm -f "$log"' EXIT
  # AddressSanitizer keeps freed memory aside (256 MiB) to catch late uses: not here.
  ASAN_OPTIONS="${ASAN_OPTIONS:-}:quarantine_size_mb=0:thread_local_quarantine_size_kb=0" "$velmar" 2>"$log" &
  pid=$!
  window=$(find_window '^Velmar$' 30 focused "$pid") || { kill -9 "$pid"; fail "$ending: no focused window"; }
  base=$(awk '/^VmHWM/ { print $2 }' "/proc/$pid/status")
  "$flood" "$window" "$seconds" mixed >/dev/null & local first=$!
  "$flood" "$window" "$seconds" configure >/dev/null & local second=$!
  wait "$first" && wait "$second" || fail "$ending: a flood could not be sent"
  kill -0 "$pid" 2>/dev/null || fail "$ending: ended by itself during the flood; $(head -c 500 "$log")"
  peak=$(awk '/^VmHWM/ { print $2 }' "/proc/$pid/status")
  case $ending in
    escape) xdotool key Escape ;;
    close) "$close_request" "$window" ;;
  esac
  expect_exit_0 "$pid" 1
  [ "$peak" -le $((2 * base)) ] || fail "$ending: peak memory ${peak} KiB after the flood, ${base} KiB before"
  printf '%-6s after %s s of flood: peak memory %d KiB (%d KiB before), status 0 in %d ms\n' "$ending" "$seconds" \
    "$peak" "$base" "$ended"
}

if [ "${5:-}" = --row ]; then
  run_row "$6"
  exit
fi
for ending in escape close; do
  "$with_xvfb" "$0" "$velmar" "$flood" "$close_request" "$seconds" --row "$ending" || exit 1
done
