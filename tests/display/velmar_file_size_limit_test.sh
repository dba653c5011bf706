#!/usr/bin/env bash
# The real program on Wayland under a file-size limit below one frame (ulimit -f
# 1000: a frame's shared memory is 1.9 MB): an ordinary failure, never the signal
# that would end it without a word. Either it ends by itself with status 0 and
# says why, or it still runs two seconds later and SIGTERM gives 0 (a window
# with no frame is not shown, so no key can reach it).
# Usage (under with_weston.sh, X11 backend): velmar_file_size_limit_test.sh VELMAR
set -uo pipefail
velmar=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
fail() { echo "FAIL: $*" >&2; [ -n "${pid:-}" ] && kill -9 "$pid" 2>/dev/null; exit 1; }

(ulimit -f 1000 && exec "$velmar") 2>"$work/log" & pid=$!
for _ in $(seq 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.01; done
if kill -0 "$pid" 2>/dev/null; then
  kill -TERM "$pid"
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.01; done
  kill -0 "$pid" 2>/dev/null && fail "still running a second after SIGTERM"
  wait "$pid"
  status=$?
  [ "$status" = 0 ] || fail "status $status after SIGTERM: $(cat "$work/log")"
  echo "ran on under the limit, saying: $(cat "$work/log"); SIGTERM gave 0"
else
  wait "$pid"
  status=$?
  [ "$status" = 0 ] || fail "ended by itself with status $status (153: SIGXFSZ): $(cat "$work/log")"
  [ -s "$work/log" ] || fail "ended by itself with status 0, saying nothing"
  echo "ended by itself with status 0: $(cat "$work/log")"
fi
