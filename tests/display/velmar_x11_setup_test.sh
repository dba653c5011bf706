#!/usr/bin/env bash
# The real program against X displays that are broken from the start, one row at a
# time: a fake server (FAKE_X_DISPLAY) whose connection set-up is impossible (no
# visual for the root, no screen, a screen of no pixels, a root depth it does not
# list, no pixmap format or one of 255 bits a pixel, a colour map of more cells
# than its depth holds) or that closes the
# connection while the X library is still opening it, an authority file that never ends (XAUTHORITY a device
# such as /dev/zero), and a display that accepts connections and never answers
# (MUTE_DISPLAY), or whose socket's backlog is full so that no connection is
# accepted (MUTE_DISPLAY full), where nothing ends the program but the limit on
# connecting. A TCP display whose host name's lookup never ends (its resolver held
# in the open of a FIFO nobody writes, the HOSTALIASES file a lookup of a dotless
# name reads): the program gives up at the limit on connecting, saying so, and a
# SIGTERM during the lookup ends it at once (not by the last resort); a name that resolves (localhost) reaches
# the mute display. Each
# row wants the program to end by itself with status 0 and no signal, having said
# the error box and one line naming the reason on standard error (one of the
# reasons a row lists apart with "|": newer X libraries refuse some set-ups
# themselves, and say only that the connection failed), within the row's
# limit (and, for the mute display, no sooner than the 5 s it waits for a display).
# The first row is the fake server set up as a real one is: the program runs on it
# until SIGTERM, so the other rows fail for their reason alone. On a server whose
# keycodes are not evdev's (Escape at keycode 200 by its XKB name), the Escape the
# server sends ends the program with status 0 and nothing said.
# Usage: velmar_x11_setup_test.sh VELMAR FAKE_X_DISPLAY MUTE_DISPLAY
set -uo pipefail
velmar=$(realpath "$1")
fake=$(realpath "$2")
mute=$(realpath "$3")
scale=1
[ -n "${VELMAR_SANITIZED:-}" ] && scale=2

# name                    server                    XAUTHORITY    reason said                                   limit (ms)
rows=(
  "ordinary                fake:ordinary             /dev/null     -                                             1000"
  "no_root_visual          fake:no-root-visual       /dev/null     lists_no_visual_for_its_root_window|the_connection_failed 2000"
  "no_screens              fake:no-screens           /dev/null     the_server_has_no_such_screen                 2000"
  "zero_size               fake:zero-size            /dev/null     its_screen_measures_0_x_0_pixels              2000"
  "root_depth_unlisted     fake:root-depth-unlisted  /dev/null     visual_under_no_depth_17                      2000"
  "no_pixmap_formats       fake:no-pixmap-formats    /dev/null     no_pixmap_format_for_its_root_window's_depth  2000"
  "wide_pixels             fake:wide-pixels          /dev/null     has_255_bits_a_pixel                          2000"
  "too_many_cells          fake:too-many-cells       /dev/null     has_4096_colour_cells_at_depth_8              2000"
  "closes_after_setup      fake:closes-after-setup   /dev/null     the_server_closed_the_connection              2000"
  "escape_at_200           fake:escape-at-200        /dev/null     escape                                        2000"
  "xauthority_dev_zero     fake:ordinary             /dev/zero     \"/dev/zero\"_(XAUTHORITY)_is_a_device_that_never_ends 2000"
  "xauthority_dev_urandom  fake:ordinary             /dev/urandom  \"/dev/urandom\"_(XAUTHORITY)_is_a_device_that_never_ends 2000"
  "mute_display            mute                      /dev/null     it_accepts_connections_but_does_not_answer    10000"
  "backlog_full            mute:full                 /dev/null     it_accepts_no_connection_in_time              10000"
  "stalled_lookup          stalled                   /dev/null     its_host_name_\"velmarstalled\"_was_not_looked_up_in_time 10000"
  "stalled_lookup_sigterm  stalled                   /dev/null     -                                             1000"
  "mute_display_by_name    mute:name                 /dev/null     it_accepts_connections_but_does_not_answer    10000"
)

fail() { echo "FAIL: $*" >&2; exit 1; }

# The lookup made to stall, where the resolver reads HOSTALIASES (a name service
# before DNS that answers for any name, such as systemd-resolved's, never gets
# there): proved by a lookup that opens the FIFO for reading.
stalled=$(mktemp -u)
mkfifo "$stalled" || fail "no FIFO"
trap 'rm -f "$stalled"' EXIT
HOSTALIASES=$stalled getent ahosts velmarstalled >/dev/null 2>&1 & probe=$!
timeout 2 sh -c ': >"$1"' sh "$stalled" && stalls=1 || stalls=0
kill "$probe" 2>/dev/null
wait "$probe" 2>/dev/null
timeout 3 getent ahosts localhost | grep -q '^127\.0\.0\.1 ' && named=1 || named=0

run_row() {
  local name server authority reason limit
  read -r name server authority reason limit <<<"$1"
  reason=${reason//_/ }
  local log out display
  if [ "$server" = stalled ] && [ "$stalls" = 0 ]; then
    echo "SKIP: $name: a lookup here does not read HOSTALIASES, so none can be made to stall"
    return
  elif [ "$server" = mute:name ] && [ "$named" = 0 ]; then
    echo "SKIP: $name: localhost is not 127.0.0.1 here"
    return
  fi
  log=$(mktemp)
  out=$(mktemp)
  local extra=()
  server_pid=""
  case $server in
    mute | mute:name) "$mute" >"$out" & server_pid=$! ;;
    mute:full) "$mute" full >"$out" & server_pid=$! ;;
    stalled) echo 0 >"$out" ;;
    *) "$fake" "${server#fake:}" >"$out" & server_pid=$! ;;
  esac
  trap 'kill ${server_pid:-} 2>/dev/null; rm -f "$log" "$out"' RETURN
  trap 'kill ${server_pid:-} 2>/dev/null; rm -f "${log:-}" "${out:-}" "$stalled"' EXIT
  for _ in $(seq 500); do [ -s "$out" ] && break; sleep 0.01; done
  [ -s "$out" ] || fail "$name: the server did not start"
  case $server in
    mute) display="127.0.0.1:$(cat "$out")" ;;
    mute:name) display="localhost:$(cat "$out")" ;;
    stalled) display="velmarstalled:0" extra=(HOSTALIASES="$stalled") ;;
    *) display=":$(cat "$out")" ;;
  esac

  local start pid elapsed allowed=$((limit * scale)) status
  start=$(date +%s%N)
  env DISPLAY="$display" XAUTHORITY="$authority" "${extra[@]}" "$velmar" 2>"$log" & pid=$!
  if [ "$reason" = - ]; then
    sleep 0.5
    kill -0 "$pid" 2>/dev/null || fail "$name: ended by itself: $(cat "$log")"
    start=$(date +%s%N)
    kill -TERM "$pid"
  fi
  for _ in $(seq $((allowed / 10 + 100))); do kill -0 "$pid" 2>/dev/null || break; sleep 0.01; done
  elapsed=$((($(date +%s%N) - start) / 1000000))
  if kill -0 "$pid" 2>/dev/null; then
    kill -9 "$pid"
    fail "$name: still running ${elapsed} ms after its start (limit ${allowed} ms); $(cat "$log")"
  fi
  wait "$pid"
  status=$?
  [ "$status" = 0 ] || fail "$name: status $status; $(cat "$log")"
  [ "$elapsed" -le "$allowed" ] || fail "$name: took ${elapsed} ms (limit ${allowed} ms)"
  if [ "$reason" = - ]; then
    # Within the second, but only because the last resort cut it short.
    ! grep -q 'ending now' "$log" || fail "$name: ended by the last resort: $(cat "$log")"
  elif [ "$reason" = escape ]; then
    [ ! -s "$log" ] || fail "$name: said $(cat "$log")"
  elif [ "$reason" != - ]; then
    # The error box on standard error, and one line with the reason.
    local said=0 one
    IFS='|' read -ra reasons <<<"$reason"
    for one in "${reasons[@]}"; do said=$((said + $(grep -cF -- "$one" "$log"))); done
    [ "$(wc -l <"$log")" = 2 ] && [ "$said" = 1 ] ||
      fail "$name: not one line saying \"$reason\": $(cat "$log")"
  fi
  if [[ $server =~ ^(mute|stalled) ]] && [ "$reason" != - ] && [ "$elapsed" -lt 5000 ]; then
    fail "$name: gave up after ${elapsed} ms, before the 5 s a display is waited for"
  fi
  printf '%-24s status 0 in %5d ms (limit %d ms)%s\n' "$name" "$elapsed" "$allowed" \
    "$(case $reason in -) echo ", ran until SIGTERM" ;; escape) echo ", ended by its Escape" ;;
       *) echo ": $(tail -n 1 "$log")" ;; esac)"
}

for row in "${rows[@]}"; do
  [[ $row =~ ${VELMAR_ROWS:-.} ]] || continue
  run_row "$row"
done
