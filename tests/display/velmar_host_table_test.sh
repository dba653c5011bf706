#!/usr/bin/env bash
# The host table from outside, on an X display (with_xvfb.sh) beside a Wayland
# session whose compositor has gone: Wayland cannot connect, one line names both
# hosts and why, the window comes on X11 and Escape ends it with status 0. With
# VELMAR_HOST=wayland nothing else is tried and the reason is said.
# Modules come from trusted places only. A copy of the executable in a folder
# anyone may write to loads none of the working modules planted by another user
# beside it, in the working folder and on LD_LIBRARY_PATH (the trace of its opens
# names none of them). The build's own module folder, shown in a mount namespace
# of the test's own with a fault planted in it (writable by others, another
# user's module, a module cut to half, emptied, or of another version), is
# refused with the reason and X11 takes over; and the build tree under a
# root-owned sticky folder, as in the system's temporary folder, still loads it.
# Usage: velmar_host_table_test.sh VELMAR WAYLAND_MODULE OTHER_VERSION_MODULE VERSION
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/support/window_checks.sh"
. "$here/support/stale_wayland.sh"
velmar=$1
module=$2
other=$3
version=$4
modules=$(dirname "$module")
tree=$(dirname "$velmar")
work=$(mktemp -d)
pid=""
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null; exit 1; }
quoted() { sed 's/[][\.*^$(){}+?|]/\\&/g' <<<"$1"; }
stale_wayland "$work" || fail "no stale Wayland socket"
stale="Wayland could not connect \(no compositor found \(cannot connect to wayland-stale: Connection refused\)\)"

# Runs the rest of the line: its window must come on the X display with the
# focus and end on Escape with status 0, and LINE (a whole-line pattern) must be
# all it says.
expect_x11_window() {
  local case=$1 line=$2
  shift 2
  "$@" 2>"$work/err" &
  pid=$!
  find_window '^Velmar$' 30 focused >/dev/null || fail "$case: no window on the X display: $(cat "$work/err")"
  xdotool key Escape
  expect_exit_0 "$pid" 2 || fail "$case: Escape"
  pid=""
  [ "$(wc -l <"$work/err")" = 1 ] && grep -qxE "$line" "$work/err" || fail "$case: said: $(cat "$work/err")"
  echo "$case: $(cat "$work/err")"
}

expect_x11_window "stale WAYLAND_DISPLAY" "velmar: $stale; trying X11" "$velmar"

VELMAR_HOST=wayland "$velmar" 2>"$work/err" &
pid=$!
expect_exit_0 "$pid" 10 || fail "VELMAR_HOST=wayland: $(cat "$work/err")"
pid=""
grep -qxE "velmar: $stale; VELMAR_HOST=wayland asks for no other host" "$work/err" ||
  fail "VELMAR_HOST=wayland: said: $(cat "$work/err")"
echo "VELMAR_HOST=wayland: $(head -n 1 "$work/err")"

# A copy in x/ of a folder like the system's temporary one, with a working module
# that another user planted in lib/velmar/hosts beside x/, in the working folder
# (and its lib/velmar/hosts) and in a folder on LD_LIBRARY_PATH.
chmod 1777 "$work"
mkdir -p "$work/x" "$work/lib/velmar/hosts" "$work/cwd/lib/velmar/hosts" "$work/path"
cp "$velmar" "$work/x/velmar"
for planted in lib/velmar/hosts cwd cwd/lib/velmar/hosts path; do
  cp "$module" "$work/$planted/velmar-wayland.so"
done
chown -R nobody "$work/lib" "$work/cwd" "$work/path"
installed=$([ -e /usr/local/lib/velmar ] || [ -e /usr/lib/velmar ] && echo yes)
said="velmar: Wayland could not be loaded \(no velmar-wayland\.so in [^()]*\); trying X11"
[ -n "$installed" ] && said="velmar: ($stale|Wayland could not be loaded \([^()]*\)); trying X11"
# LeakSanitizer cannot run under a tracer.
(cd "$work/cwd" && expect_x11_window "a copy beside planted modules" "$said" \
  env LD_LIBRARY_PATH="$work/path" ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" strace -f -y -e trace=openat -o "$work/trace" "$work/x/velmar") || exit 1
grep -q "openat(.*libc\.so" "$work/trace" || fail "the copy's trace holds no opens"
planted=$(grep -F "$work/" "$work/trace" | grep 'velmar-wayland\.so')
[ -z "$planted" ] || fail "the copy opened a planted module: $planted"
[ -z "$(opened_modules "$work/trace")" ] || [ -n "$installed" ] || fail "the copy opened $(opened_modules "$work/trace")"
echo "a copy beside planted modules: none of them opened"

if ! unshare -m true 2>/dev/null; then
  echo "SKIP: no mount namespace of our own (not root): the build's module folder is not faulted"
  exit 0
fi

# The build's module folder shows $work/shown, holding what PLANT (run there) left.
with_shown_modules() {
  local case=$1 plant=$2 line=$3
  rm -rf "$work/shown" && mkdir "$work/shown" && chmod 0755 "$work/shown" && cp "$module" "$work/shown/" &&
    (cd "$work/shown" && eval "$plant") || fail "$case: not planted"
  expect_x11_window "$case" "$line" \
    unshare -m -- sh -c 'mount --bind "$1" "$2" && shift 2 && exec "$@"' sh "$work/shown" "$modules" "$velmar"
}
refused="velmar: Wayland could not be loaded \($(quoted "$modules")/velmar-wayland\.so refused:"
half=$(($(stat -c %s "$module") / 2))
with_shown_modules "the build's module shown as it is" ":" "velmar: $stale; trying X11"
while IFS='|' read -r case plant reason; do
  with_shown_modules "$case" "$plant" "$refused $reason\); trying X11"
done <<EOF
its folder group-writable|chmod g+w .|$(quoted "$modules") may be written by its group
its folder world-writable|chmod o+w .|$(quoted "$modules") may be written by every user
its folder another user's|chown nobody .|$(quoted "$modules") belongs to user $(id -u nobody), neither root nor this user
the module another user's|chown nobody velmar-wayland.so|it belongs to user $(id -u nobody), neither root nor this user
the module cut to half|truncate -s $half velmar-wayland.so|it is cut short: .*
the module of zero bytes|truncate -s 0 velmar-wayland.so|it is empty
the module of another version|cp "$other" velmar-wayland.so|it is Velmar 0\.0-other's, not $(quoted "$version")'s
EOF

# The build tree in a root-owned sticky folder that every user may write to.
parent=$(dirname "$tree")
mkdir "$work/tree"
sticky=(unshare -m -- sh -c 'mount --bind "$1" "$2" && mount -t tmpfs -o mode=1777 sticky "$3" && mkdir "$3/$4" &&
    mount --bind "$2" "$3/$4" && [ "$(stat -c %a%U "$3")" = 1777root ] && shift 4 && exec "$@"'
  sh "$tree" "$work/tree" "$parent" "$(basename "$tree")")
[ "$(stat -c %a%U "$parent")" = 1777root ] && sticky=()  # already there, and hiding it would hide $work
expect_x11_window "the build tree in a sticky folder" "velmar: $stale; trying X11" \
  "${sticky[@]}" "$velmar"
