#!/usr/bin/env bash
# `cmake --install` of a build into a temporary prefix: exactly the program in
# bin/ and its host modules, Wayland's and X11's, in lib/velmar/hosts/ (the build's own), the
# desktop entry (valid to desktop-file-validate, run as `velmar`, no terminal),
# the icon it names, the manual page with the version, and the README, changelog
# and copyright under share/doc/velmar.
# Installed at the prefix it was configured for (in a mount namespace of the
# test's own, where one can be made), the program loads its modules from there.
# Usage: install_test.sh CMAKE BUILD_DIR VELMAR WAYLAND_MODULE X11_MODULE VERSION INSTALL_PREFIX
set -euo pipefail
cmake=$1
build=$2
velmar=$3
module=$4
x11_module=$5
version=$6
configured=$7
fail() { echo "FAIL: $*" >&2; exit 1; }
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

"$cmake" --install "$build" --prefix "$prefix" >"$prefix.log" 2>&1 || { cat "$prefix.log" >&2; fail "cmake --install"; }
rm -f "$prefix.log"
expected="bin/velmar
lib/velmar/hosts/velmar-wayland.so
lib/velmar/hosts/velmar-x11.so
share/applications/velmar.desktop
share/doc/velmar/README.md
share/doc/velmar/changelog.gz
share/doc/velmar/copyright
share/icons/hicolor/scalable/apps/velmar.svg
share/man/man1/velmar.1.gz"
installed=$(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort)
[ "$installed" = "$expected" ] || fail "installed files differ from the expected ones:
$(diff <(echo "$expected") <(echo "$installed") || true)"

[ -x "$prefix/bin/velmar" ] || fail "bin/velmar is not executable"
cmp -s "$velmar" "$prefix/bin/velmar" || fail "bin/velmar is not the build's program"
for built in "$module" "$x11_module"; do
  cmp -s "$built" "$prefix/lib/velmar/hosts/$(basename "$built")" ||
    fail "lib/velmar/hosts/$(basename "$built") is not the build's module"
done

entry=$prefix/share/applications/velmar.desktop
desktop-file-validate "$entry" || fail "the desktop entry does not validate"
# It ends the launch as desktops track it (a startup id on X11, an activation
# token on Wayland), under the class its windows carry.
for line in Type=Application Name=Velmar Exec=velmar Icon=velmar Terminal=false StartupNotify=true StartupWMClass=Velmar; do
  grep -qx "$line" "$entry" || fail "the desktop entry lacks $line"
done
grep -q '^Comment=.' "$entry" || fail "the desktop entry has no comment"
grep -q '<svg' "$prefix/share/icons/hicolor/scalable/apps/velmar.svg" || fail "the icon is no SVG"

manual=$(gzip -dc "$prefix/share/man/man1/velmar.1.gz") || fail "the manual page is not gzip"
grep -q "^\.TH VELMAR 1 .*\"Velmar $version\"" <<<"$manual" || fail "the manual page does not say Velmar $version"
gzip -dc "$prefix/share/doc/velmar/changelog.gz" | head -n 1 | grep -q "^velmar ($version)" ||
  fail "the changelog's last entry is not version $version"
grep -q Copyright "$prefix/share/doc/velmar/copyright" || fail "no copyright notice"
echo "installed into a prefix:" $installed

if [ -d "$configured" ] && unshare -m true 2>/dev/null; then
  . "$(dirname "$0")/../support/stale_wayland.sh"
  run=$(mktemp -d)
  trap 'rm -rf "$prefix" "$run"' EXIT
  libdir=$(sed -n 's|^\(.*\)/velmar/hosts/velmar-wayland\.so$|\1|p' <<<"$installed")
  expect_modules_loaded "$run" "$configured/$libdir/velmar/hosts" \
    unshare -m -- sh -c 'mount --bind "$1" "$2" && exec "$2/bin/velmar"' \
    sh "$prefix" "$configured"
  echo "installed at $configured: loads both modules of $configured/$libdir/velmar/hosts"
else
  echo "SKIP: $configured is no folder, or no mount namespace of our own can be made: the installed program is not run"
fi
