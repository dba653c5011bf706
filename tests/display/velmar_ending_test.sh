#!/usr/bin/env bash
# The real program ended from outside, under a display with no window manager:
# by Escape, by a close request (WM_DELETE_WINDOW), by SIGTERM and by SIGINT,
# RUNS times each (default 25), and by two SIGTERMs in a row. Every time: status
# 0 within one second, no process left, no file written, and nothing said on
# standard error (a signal the normal shutdown ends leaves the last resort idle).
# Usage: velmar_ending_test.sh VELMAR X_CLOSE_REQUEST
set -uo pipefail
velmar=$1
close_request=$2
runs=${RUNS:-25}
work=$(mktemp -d)
said=$(mktemp)
trap 'rm -rf "$work" "$said"' EXIT
source "$(dirname "$0")/../support/window_checks.sh"
cd "$work"

fail() { echo "FAIL: $*" >&2; exit 1; }

end_once() {
  local way=$1 pid window start elapsed status
  # As a terminal starts it: a shell without job control would start a
  # background job with SIGINT ignored, and an ignored signal stays so.
  set -m
  "$velmar" 2>"$said" & pid=$!
  set +m
  # Up means shown and holding the keyboard focus.
  window=$(find_window '^Velmar$' 30 focused "$pid") || { kill -9 "$pid"; fail "$way: no window"; }
  start=$(date +%s%N)
  case $way in
    escape) xdotool key Escape ;;
    close) "$close_request" "$window" ;;
    sigterm) kill -TERM "$pid" ;;
    sigint) kill -INT "$pid" ;;
    twice) kill -TERM "$pid"; kill -TERM "$pid" 2>/dev/null ;;
  esac
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.01; done
  elapsed=$((($(date +%s%N) - start) / 1000000))
  if kill -0 "$pid" 2>/dev/null; then
    kill -9 "$pid"
    fail "$way: still running after ${elapsed} ms"
  fi
  wait "$pid"
  status=$?
  [ "$status" = 0 ] || fail "$way: status $status"
  [ "$elapsed" -le 1000 ] || fail "$way: took ${elapsed} ms"
  [ -z "$(ls -A "$work")" ] || fail "$way: wrote $(ls -A "$work")"
  [ ! -s "$said" ] || fail "$way: said on standard error: $(head -c 300 "$said")"
  echo "$elapsed"
}

for way in escape close sigterm sigint twice; do
  n=$runs
  [ "$way" = twice ] && n=5
  worst=0
  for _ in $(seq "$n"); do
    ms=$(end_once "$way") || exit 1
    [ "$ms" -gt "$worst" ] && worst=$ms
  done
  echo "$way: $n runs, status 0 each time, slowest ${worst} ms"
done
