#!/usr/bin/env bash
# The real program as a well-behaved process, under a display with no window
# manager. Standard error a pipe that is full and that nobody reads
# (full_pipe_stderr): the window killed from outside, SIGTERM, and SIGTERM after
# a notice written at start, each end with status 0 within a second. Standard
# error a full socket nobody reads (whose description is not the program's to
# change): the window killed, and no display at all (its reason and error box
# written), each end by themselves with status 0 within a second; a socket that is
# read gets those lines.
# Standard error a pipe shared with this shell: left blocking for the shell. Signals ignored
# at exec stay ignored: under nohup SIGHUP, and in a background job of a shell
# without job control SIGINT, leave it running, and Escape then gives 0.
# VELMAR_ROWS, a pattern, picks rows by name.
# Usage: velmar_process_test.sh VELMAR FULL_PIPE_STDERR
set -uo pipefail
velmar=$1
full_pipe=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/../support/window_checks.sh"
cd "$work" || exit 1
# Under the sanitizers their runtime's own reports go to files of this test's,
# not to the full standard error a row hands the program: a report is then seen,
# and cannot itself wait on a socket that nobody reads.
sanitizer_log=$work/sanitizer
[ -n "${ASAN_OPTIONS:-}" ] && export ASAN_OPTIONS="$ASAN_OPTIONS:log_path=$sanitizer_log"
[ -n "${UBSAN_OPTIONS:-}" ] && export UBSAN_OPTIONS="$UBSAN_OPTIONS:log_path=$sanitizer_log"

fail() {
  echo "FAIL: $*" >&2
  [ -n "${pid:-}" ] && kill -9 "$pid" 2>/dev/null
  exit 1
}

# Waits up to LIMIT ms (default 1000) for PID to end; fails unless it ended
# with status 0 by then.
ended_within() {
  local what=$1 start=$2 limit=${3:-1000} elapsed status
  for _ in $(seq $((limit / 10 + 100))); do kill -0 "$pid" 2>/dev/null || break; sleep 0.01; done
  elapsed=$((($(date +%s%N) - start) / 1000000))
  if kill -0 "$pid" 2>/dev/null; then
    # Where it waits: the kernel's wait channel and the system call it is in.
    fail "$what: still running ${elapsed} ms after the ending (waiting in $(cat "/proc/$pid/wchan" 2>/dev/null)," \
      "system call $(cut -d' ' -f1-3 "/proc/$pid/syscall" 2>/dev/null))"
  fi
  wait "$pid"
  status=$?
  pid=""
  if compgen -G "$sanitizer_log.*" >/dev/null; then
    fail "$what: the sanitizers reported: $(cat "$sanitizer_log".*)"
  fi
  [ "$status" = 0 ] || fail "$what: status $status"
  [ "$elapsed" -le "$limit" ] || fail "$what: took ${elapsed} ms (limit ${limit} ms)"
  echo "$what: status 0 in ${elapsed} ms"
}

# A row: how standard error is set up (pipe, socket, read-socket), the ending
# (windowkill, sigterm, or none: no display, so it ends by itself once it has said
# why), what is in the environment (or taken out of it).
full_stderr() {
  local name=$1 kind=$2 ending=$3 window start
  shift 3
  local option=()
  case $kind in
    socket) option=(--socket) ;;
    read-socket) option=(--socket --read) ;;
  esac
  start=$(date +%s%N)
  env "$@" "$full_pipe" "${option[@]}" "$velmar" >"$work/out" & pid=$!
  if [ "$ending" != none ]; then
    window=$(find_window '^Velmar$' 10 focused "$pid") || fail "$name: no window (blocked on standard error?)"
    start=$(date +%s%N)
  fi
  case $ending in
    windowkill) xdotool windowkill "$window" ;;
    sigterm) kill -TERM "$pid" ;;
  esac
  ended_within "$name" "$start"
  if [ "$kind" = read-socket ]; then
    # Copied by the socket's reader, which ends once the program has.
    for _ in $(seq 500); do grep -q 'no display' "$work/out" && break; sleep 0.01; done
    grep -qx 'Error: Could not initialize Direct3D.' "$work/out" && grep -q 'no display' "$work/out" ||
      fail "$name: the socket did not get the box and its reason: $(cat "$work/out")"
  fi
}

# Started with SIGNAL ignored the way LAUNCH does, sent SIGNAL, still running half
# a second later; then Escape gives 0.
stays_ignored() {
  local name=$1 signal=$2 launch=$3 start
  case $launch in
    nohup) nohup "$velmar" >/dev/null 2>"$work/log" & pid=$! ;;
    background) "$velmar" 2>"$work/log" & pid=$! ;;
  esac
  find_window '^Velmar$' 10 focused "$pid" >/dev/null || fail "$name: no window"
  kill -"$signal" "$pid"
  sleep 0.5
  kill -0 "$pid" 2>/dev/null || fail "$name: SIGHUP or SIGINT ignored at exec ended it"
  start=$(date +%s%N)
  xdotool key Escape
  ended_within "$name" "$start"
}

# Standard error a pipe whose description this shell shares (as a terminal is
# shared with the shell that started the program): once the program has ended,
# the description is as blocking as before.
shared_stderr() {
  local name=$1 start flags
  mkfifo "$work/fifo"
  cat "$work/fifo" >/dev/null & reader=$!
  exec 4>"$work/fifo"
  "$velmar" 2>&4 & pid=$!
  find_window '^Velmar$' 10 focused "$pid" >/dev/null || fail "$name: no window"
  start=$(date +%s%N)
  xdotool key Escape
  ended_within "$name" "$start"
  flags=$(awk '/^flags:/ { print $2 }' "/proc/$$/fdinfo/4")
  exec 4>&-
  wait "$reader"
  (((8#$flags & 8#4000) == 0)) || fail "$name: the shared description was left non-blocking (flags $flags)"
}

# A row, when its name matches VELMAR_ROWS (a pattern; all by default).
row() {
  [[ $2 =~ ${VELMAR_ROWS:-.} ]] || return 0
  "$@"
}

row full_stderr full_pipe_window_killed pipe windowkill
row full_stderr full_pipe_sigterm pipe sigterm
row full_stderr full_pipe_notice_then_sigterm pipe sigterm SDL_VIDEODRIVER=dummy
row full_stderr full_socket_window_killed socket windowkill
row full_stderr full_socket_no_display socket none -u DISPLAY -u WAYLAND_DISPLAY
row full_stderr read_socket_no_display read-socket none -u DISPLAY -u WAYLAND_DISPLAY
row shared_stderr shared_stderr_left_blocking
row stays_ignored nohup_sighup HUP nohup
row stays_ignored background_sigint INT background
