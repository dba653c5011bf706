#!/usr/bin/env bash
# The host table from outside, on an X display (with_xvfb.sh) beside a Wayland
# session whose compositor has gone: Wayland cannot connect, one line names both
# hosts and why, the window comes on X11 and Escape ends it with status 0; with
# no WAYLAND_DISPLAY, X11 alone is tried and no Wayland library is mapped. With
# VELMAR_HOST=wayland nothing else is tried and the reason is said.
# Every host is a module, and modules come from trusted places only. A copy of
# the executable in a folder anyone may write to loads none of the working
# modules planted by another user beside it, in the working folder and on
# LD_LIBRARY_PATH (the trace of its opens names none of them): finding no module,
# it says why for each host, shows its box on standard error and ends by itself
# with status 0, as where no host connects. Of X's libraries, the X11 module
# needs and maps libxcb alone (with libxcb's own two). The build's own module
# folder, shown in a mount namespace of the test's own with a fault planted in
# it, is refused with the reason: a Wayland module another user's, cut to half, emptied or of
# another version leaves the row to X11; the folder writable by others or another
# user's refuses both, and an X11 module missing or faulted leaves no host. The
# build tree under a root-owned sticky folder, as in the system's temporary
# folder, still loads both.
# Usage: velmar_host_table_test.sh VELMAR WAYLAND_MODULE X11_MODULE OTHER_VERSION_MODULE VERSION
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/support/window_checks.sh"
. "$here/support/stale_wayland.sh"
. "$here/support/mapped_hosts.sh"
velmar=$1
module=$2
x11_module=$3
other=$4
version=$5
modules=$(dirname "$module")
tree=$(dirname "$velmar")
work=$(mktemp -d)
pid=""
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null; exit 1; }
quoted() { sed 's/[][\.*^$(){}+?|]/\\&/g' <<<"$1"; }
[ "$(dirname "$x11_module")" = "$modules" ] || fail "the modules are not in one folder: $module, $x11_module"
stale_wayland "$work" || fail "no stale Wayland socket"
stale="Wayland could not connect \(no compositor found \(cannot connect to wayland-stale: Connection refused\)\)"
box="Error: Could not initialize Direct3D\."

# Runs the rest of the line: its window must come on the X display with the
# focus and end on Escape with status 0, and LINE (a whole-line pattern) must be
# all it says. Whatever gave way before X11 has left none of its libraries mapped.
expect_x11_window() {
  local case=$1 line=$2
  shift 2
  "$@" 2>"$work/err" &
  pid=$!
  find_window '^Velmar$' 30 focused >/dev/null || fail "$case: no window on the X display: $(cat "$work/err")"
  expect_maps_only "$pid" x11 >/dev/null || fail "$case: maps more than X11's"
  xdotool key Escape
  expect_exit_0 "$pid" 2 || fail "$case: Escape"
  pid=""
  [ "$(wc -l <"$work/err")" = 1 ] && grep -qxE "$line" "$work/err" || fail "$case: said: $(cat "$work/err")"
  echo "$case: $(cat "$work/err")"
}

# Runs the rest of the line, which must end by itself with status 0 (it shows no
# window: it has no host), saying the lines LINES (whole-line patterns, one a
# line) and no more: the reasons, and the box.
expect_no_host() {
  local case=$1 lines=$2 said expected i
  shift 2
  "$@" 2>"$work/err" &
  pid=$!
  expect_exit_0 "$pid" 10 || fail "$case: $(cat "$work/err")"
  pid=""
  mapfile -t said <"$work/err"
  mapfile -t expected <<<"$lines"
  [ "${#said[@]}" = "${#expected[@]}" ] || fail "$case: said: $(cat "$work/err")"
  for i in "${!expected[@]}"; do
    grep -qxE "${expected[$i]}" <<<"${said[$i]}" || fail "$case: said: $(cat "$work/err")"
  done
  echo "$case: $(paste -sd '|' "$work/err")"
}

# Without WAYLAND_DISPLAY only X11 is tried: it maps no Wayland library.
env -u WAYLAND_DISPLAY "$velmar" 2>"$work/err" &
pid=$!
find_window '^Velmar$' 30 focused "$pid" >/dev/null || fail "X11 alone: no window on the X display: $(cat "$work/err")"
maps=$(expect_maps_only "$pid" x11) || exit 1
# Nothing on X11's way calls the maths library: it is not mapped at all, unless
# the sanitizers' runtimes bring it.
grep -q '^libasan\.so' <<<"$maps" || ! grep -q '^libm\.so' <<<"$maps" ||
  fail "X11 alone: maps libm: $(paste -sd ' ' <<<"$maps")"
# Of X's libraries the X11 module needs libxcb alone (it makes RandR's and
# XKEYBOARD's requests itself), and maps no more than libxcb and its own two.
needed=$(readelf -d "$x11_module" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
[ "$(grep -E '^lib(X|xcb)' <<<"$needed")" = libxcb.so.1 ] || fail "the X11 module needs $(paste -sd ' ' <<<"$needed")"
x_maps=$(grep -E '^lib(X|xcb)' <<<"$maps" | grep -vE '^(libxcb|libXau|libXdmcp)\.so[.0-9]*$')
[ -z "$x_maps" ] || fail "X11 alone: maps $(paste -sd ' ' <<<"$x_maps") beside libxcb"
xdotool key Escape
expect_exit_0 "$pid" 2 || fail "X11 alone: Escape"
pid=""
[ ! -s "$work/err" ] || fail "X11 alone: said: $(cat "$work/err")"
echo "X11 alone: maps $(paste -sd ' ' <<<"$maps"); the X11 module needs $(paste -sd ' ' <<<"$needed")"

expect_x11_window "stale WAYLAND_DISPLAY" "velmar: $stale; trying X11" "$velmar"

VELMAR_HOST=wayland "$velmar" 2>"$work/err" &
pid=$!
expect_exit_0 "$pid" 10 || fail "VELMAR_HOST=wayland: $(cat "$work/err")"
pid=""
grep -qxE "velmar: $stale; VELMAR_HOST=wayland asks for no other host" "$work/err" ||
  fail "VELMAR_HOST=wayland: said: $(cat "$work/err")"
echo "VELMAR_HOST=wayland: $(head -n 1 "$work/err")"

# A copy in x/ of a folder like the system's temporary one, with working modules
# that another user planted in lib/velmar/hosts beside x/, in the working folder
# (and its lib/velmar/hosts) and in a folder on LD_LIBRARY_PATH.
chmod 1777 "$work"
mkdir -p "$work/x" "$work/lib/velmar/hosts" "$work/cwd/lib/velmar/hosts" "$work/path"
cp "$velmar" "$work/x/velmar"
for planted in lib/velmar/hosts cwd cwd/lib/velmar/hosts path; do
  cp "$module" "$x11_module" "$work/$planted/"
done
chown -R nobody "$work/lib" "$work/cwd" "$work/path"
installed=$([ -e /usr/local/lib/velmar ] || [ -e /usr/lib/velmar ] && echo yes)
# LeakSanitizer cannot run under a tracer.
copy=(env LD_LIBRARY_PATH="$work/path" ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
  strace -f -y -e trace=openat -o "$work/trace" "$work/x/velmar")
if [ -z "$installed" ]; then
  (cd "$work/cwd" && expect_no_host "a copy beside planted modules" \
    "velmar: Wayland could not be loaded \(no velmar-wayland\.so in [^()]*\); trying X11
$box
velmar: X11 could not be loaded \(no velmar-x11\.so in [^()]*\); no host is left" "${copy[@]}") || exit 1
else
  # The modules of a Velmar installed on this machine are ones the copy may load.
  (cd "$work/cwd" && expect_x11_window "a copy beside planted modules" \
    "velmar: ($stale|Wayland could not be loaded \([^()]*\)); trying X11" "${copy[@]}") || exit 1
fi
grep -q "openat(.*libc\.so" "$work/trace" || fail "the copy's trace holds no opens"
planted=$(grep -F "$work/" "$work/trace" | grep 'velmar-[^/]*\.so')
[ -z "$planted" ] || fail "the copy opened a planted module: $planted"
[ -z "$(opened_modules "$work/trace")" ] || [ -n "$installed" ] || fail "the copy opened $(opened_modules "$work/trace")"
echo "a copy beside planted modules: none of them opened"

if ! unshare -m true 2>/dev/null; then
  echo "SKIP: no mount namespace of our own (not root): the build's module folder is not faulted"
  exit 0
fi

# The build's module folder shows $work/shown, holding what PLANT (run there)
# left of both modules; EXPECT is expect_x11_window or expect_no_host.
with_shown_modules() {
  local case=$1 plant=$2 expect=$3 lines=$4
  rm -rf "$work/shown" && mkdir "$work/shown" && chmod 0755 "$work/shown" &&
    cp "$module" "$x11_module" "$work/shown/" && (cd "$work/shown" && eval "$plant") || fail "$case: not planted"
  $expect "$case" "$lines" \
    unshare -m -- sh -c 'mount --bind "$1" "$2" && shift 2 && exec "$@"' sh "$work/shown" "$modules" "$velmar"
}
refused() { echo "$(quoted "$modules")/velmar-$1\.so refused:"; }
half=$(($(stat -c %s "$module") / 2))
with_shown_modules "the build's modules shown as they are" ":" expect_x11_window "velmar: $stale; trying X11"
while IFS='|' read -r case plant reason; do
  with_shown_modules "$case" "$plant" expect_x11_window \
    "velmar: Wayland could not be loaded \($(refused wayland) $reason\); trying X11"
done <<EOF
its Wayland module another user's|chown nobody velmar-wayland.so|it belongs to user $(id -u nobody), neither root nor this user
its Wayland module cut to half|truncate -s $half velmar-wayland.so|it is cut short: .*
its Wayland module of zero bytes|truncate -s 0 velmar-wayland.so|it is empty
its Wayland module of another version|cp "$other" velmar-wayland.so|it is Velmar 0\.0-other's, not $(quoted "$version")'s
EOF
# A fault in the folder refuses both modules, and one in the X11 module (the last
# row) leaves no host: the box then gives X11's reason. WAYLAND is the first line.
half=$(($(stat -c %s "$x11_module") / 2))
while IFS='|' read -r case plant wayland x11; do
  with_shown_modules "$case" "$plant" expect_no_host "$wayland; trying X11
$box
velmar: X11 could not be loaded \($x11\); no host is left"
done <<EOF
its folder group-writable|chmod g+w .|velmar: Wayland could not be loaded \($(refused wayland) $(quoted "$modules") may be written by its group\)|$(refused x11) $(quoted "$modules") may be written by its group
its folder world-writable|chmod o+w .|velmar: Wayland could not be loaded \($(refused wayland) $(quoted "$modules") may be written by every user\)|$(refused x11) $(quoted "$modules") may be written by every user
its folder another user's|chown nobody .|velmar: Wayland could not be loaded \($(refused wayland) $(quoted "$modules") belongs to user $(id -u nobody), neither root nor this user\)|$(refused x11) $(quoted "$modules") belongs to user $(id -u nobody), neither root nor this user
its X11 module missing|rm velmar-x11.so|velmar: $stale|no velmar-x11\.so in $(quoted "$modules")
its X11 module another user's|chown nobody velmar-x11.so|velmar: $stale|$(refused x11) it belongs to user $(id -u nobody), neither root nor this user
its X11 module cut to half|truncate -s $half velmar-x11.so|velmar: $stale|$(refused x11) it is cut short: .*
its X11 module of another version|cp "$other" velmar-x11.so|velmar: $stale|$(refused x11) it is Velmar 0\.0-other's, not $(quoted "$version")'s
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
