#!/usr/bin/env bash
# The Debian package CPack makes of a build, into a temporary folder: named
# velmar_VERSION_ARCH.deb, with a section, maintainer and description; its Depends
# names exactly the packages that hold the libraries the packaged program and its
# Wayland module link
# (what dpkg-shlibdeps computes, not a list kept by hand); lintian finds no error.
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
[ -f "$out/root/usr/lib/velmar/hosts/velmar-wayland.so" ] || fail "the package has no Wayland module"
needed=$(objdump -p "$out/root/usr/bin/velmar" "$out/root/usr/lib/velmar/hosts/velmar-wayland.so" |
  awk '$1 == "NEEDED" { print $2 }' | sort -u)
[ -n "$needed" ] || fail "the packaged program links no shared library"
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
  expect_module_loaded "$out/run" /usr/lib/velmar/hosts/velmar-wayland.so \
    unshare -m -- sh -c 'mount -t overlay overlay -o "lowerdir=$1/usr/lib:/usr/lib" /usr/lib && exec "$1/usr/bin/velmar"' \
    sh "$out/root"
  echo "the packaged program loads /usr/lib/velmar/hosts/velmar-wayland.so"
else
  echo "SKIP: no mount namespace of our own (not root): the packaged program is not run"
fi

status=0
lintian --fail-on error "$deb" >"$out/lintian.log" 2>&1 || status=$?
grep -v 'running with root privileges' "$out/lintian.log" || true
[ "$status" -eq 0 ] || fail "lintian finds errors"
echo "Depends: $(field Depends)"
