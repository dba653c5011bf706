# A Wayland session whose compositor has gone, sourced by the tests of the host
# table: stale_wayland DIR leaves the socket wayland-stale in DIR with nobody
# listening on it, and names it in XDG_RUNTIME_DIR and WAYLAND_DISPLAY, as a
# terminal multiplexer keeps them after the session ended. A connect to it is
# refused at once.
stale_wayland() {
  # Perl's Socket is in perl-base, which every Debian has.
  perl -MSocket -e 'socket(S, PF_UNIX, SOCK_STREAM, 0) && bind(S, pack_sockaddr_un($ARGV[0])) or die "$ARGV[0]: $!\n"' \
    "$1/wayland-stale" || return 1
  export XDG_RUNTIME_DIR=$1 WAYLAND_DISPLAY=wayland-stale
}

# The module files a trace of `strace -f -y -e trace=openat` shows opened, one a line.
opened_modules() {
  sed -nE 's/.*openat\(.*= [0-9]+<([^>]*\.so)>$/\1/p' "$1" | grep '/velmar-[^/]*\.so$' | sort -u
}

# Runs the rest of the line, a velmar (behind whatever lays out its files), traced
# in a stale session of its own in WORK with no X display: fails unless it ends
# with status 0, opened both modules from the folder HOSTS and no other module,
# said that Wayland could not connect (it was loaded, and tried) and that X11
# found no display (it was loaded, and tried). Needs fail().
# Usage: expect_modules_loaded WORK HOSTS COMMAND...
expect_modules_loaded() {
  local work=$1 hosts=$2 status=0
  shift 2
  (stale_wayland "$work" && unset DISPLAY &&
    exec timeout 20 strace -f -y -e trace=openat -o "$work/trace" "$@" 2>"$work/err") || status=$?
  [ "$status" = 0 ] || fail "status $status: $(cat "$work/err")"
  [ "$(opened_modules "$work/trace")" = "$hosts/velmar-wayland.so
$hosts/velmar-x11.so" ] || fail "opened $(opened_modules "$work/trace"), not both modules of $hosts"
  grep -qE '^velmar: Wayland could not connect \(.*wayland-stale.*\); trying X11$' "$work/err" ||
    fail "not said: $(cat "$work/err")"
  grep -qx 'X11: no display found (DISPLAY is not set)' "$work/err" || fail "X11 not tried: $(cat "$work/err")"
}
