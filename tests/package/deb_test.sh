#!/usr/bin/env bash
# The Debian package CPack makes of a build, into a temporary folder: named
# velmar_VERSION_ARCH.deb, with a section, maintainer and description; its Depends
# names exactly the packages that hold the libraries the packaged program and its
# host modules link, each module's own (what dpkg-shlibdeps computes, not a list
# kept by hand), and the program itself links no library of any window system;
# lintian finds no error.
# Usage: deb_test.sh CPACK BUILD_DIR VERSION
set -euo pipefail
cpack=$1
build=$2
version=$3
fail() { echo "FAIL: $*" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

"$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$out" >"$out/cpack.log" 2>&1 ||
  { cat "$out/cpack.log" >&2; fail "cpack -G DEB"; }
deb=$out/velmar_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || fail "no $(basename "$deb"); cpack made: $(ls "$out")"
dpkg-deb --info "$deb"

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = velmar ] || fail "package name $(field Package)"
[ "$(field Version)" = "$version" ] || fail "version $(field Version)"
[ -n "$(field Section)" ] || fail "no section"
[[ $(field Maintainer) =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "maintainer: $(field Maintainer)"
[ "$(field Description | wc -l)" -ge 2 ] || fail "the description has no long part"

# What the program links, and which installed packages hold those libraries.
dpkg-deb -x "$deb" "$out/root"
hosts=$out/root/usr/lib/velmar/hosts
[ "$(ls "$hosts")" = "velmar-wayland.so
velmar-x11.so" ] || fail "the package's host modules: $(ls "$hosts")"
links() { objdump -p "$@" | awk '$1 == "NEEDED" { print $2 }' | sort -u; }
# The libraries of FILE's whose names begin as the pattern PREFIXES says.
links_of() { links "$1" | grep -E "^lib($2)" | paste -sd ' ' || true; }
x='X|xcb'
wayland='wayland|xkbcommon'
[ -n "$(links "$out/root/usr/bin/velmar")" ] || fail "the packaged program links no shared library"
[ -z "$(links_of "$out/root/usr/bin/velmar" "$x|$wayland")" ] ||
  fail "the program links a window system's libraries: $(links_of "$out/root/usr/bin/velmar" "$x|$wayland")"
# Each module links its own window system's libraries, and none of the other's.
[ -z "$(links_of "$hosts/velmar-wayland.so" "$x")" ] && [ -n "$(links_of "$hosts/velmar-wayland.so" "$wayland")" ] ||
  fail "the Wayland module links: $(links "$hosts/velmar-wayland.so" | paste -sd ' ')"
[ -z "$(links_of "$hosts/velmar-x11.so" "$wayland")" ] && [ -n "$(links_of "$hosts/velmar-x11.so" "$x")" ] ||
  fail "the X11 module links: $(links "$hosts/velmar-x11.so" | paste -sd ' ')"
needed=$(links "$out/root/usr/bin/velmar" "$hosts"/*.so)
depends=$(field Depends | tr ',' '\n' | sed -E 's/^ *//; s/[ (].*//' | LC_ALL=C sort -u)
holders=""
for library in $needed; do
  owners=$(dpkg-query -S "*/$library" 2>/dev/null | sed -E 's|: /.*||' | tr ',' '\n' | sed -E 's/^ *//; s/:.*//' | sort -u)
  [ -n "$owners" ] || fail "no installed package holds $library"
  owner=$(grep -Fxf <(echo "$owners") <<<"$depends" | head -n 1) ||
    fail "Depends names no package holding $library (held by: $(echo $owners))"
  holders+=$owner$'\n'
done
for package in $depends; do
  grep -qx "$package" <<<"$holders" || fail "Depends names $package, which holds no library velmar or its module links"
done

# The packaged program loads the packaged module, with the package's files laid
# over /usr/lib in a mount namespace of the test's own (where one can be made).
if unshare -m true 2>/dev/null; then
  . "$(dirname "$0")/../support/stale_wayland.sh"
  mkdir "$out/run"
  expect_modules_loaded "$out/run" /usr/lib/velmar/hosts \
    unshare -m -- sh -c 'mount -t overlay overlay -o "lowerdir=$1/usr/lib:/usr/lib" /usr/lib && exec "$1/usr/bin/velmar"' \
    sh "$out/root"
  echo "the packaged program loads both modules of /usr/lib/velmar/hosts"
else
  echo "SKIP: no mount namespace of our own (not root): the packaged program is not run"
fi

status=0
lintian --fail-on error "$deb" >"$out/lintian.log" 2>&1 || status=$?
grep -v 'running with root privileges' "$out/lintian.log" || true
[ "$status" -eq 0 ] || fail "lintian finds errors"
echo "Depends: $(field Depends)"
