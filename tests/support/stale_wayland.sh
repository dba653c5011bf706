# A Wayland session whose compositor has gone, sourced by the tests of the host
# table: stale_wayland DIR leaves the socket wayland-stale in DIR with nobody
# listening on it, and names it in XDG_RUNTIME_DIR and WAYLAND_DISPLAY, as a
# terminal multiplexer keeps them after the session ended. A connect to it is
# refused at once.
stale_wayland() {
  python3 -c 'import socket, sys; s = socket.socket(socket.AF_UNIX); s.bind(sys.argv[1]); s.close()' \
    "$1/wayland-stale" || return 1
  export XDG_RUNTIME_DIR=$1 WAYLAND_DISPLAY=wayland-stale
}

# The module files a trace of `strace -f -y -e trace=openat` shows opened, one a line.
opened_modules() {
  sed -nE 's/.*openat\(.*= [0-9]+<([^>]*\.so)>$/\1/p' "$1" | grep '/velmar-[^/]*\.so$' | sort -u
}
