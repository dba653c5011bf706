#!/usr/bin/env bash
# The Windows archive CPack makes of a Windows build, into a temporary folder:
# velmar-VERSION-windows-ARCH.zip holding, in a folder of that name, only
# velmar.exe (a PE file of the build's format with its resources, no symbols and
# no debug sections, smaller than the build's exe), README.txt (the version, what
# the exe needs, what it does, how it ends and what its error box means, with
# Windows line ends) and LICENSE.txt.
# Usage: zip_test.sh CMAKE CPACK BUILD_DIR OBJDUMP VERSION ARCH FORMAT BUILT_EXE
set -euo pipefail
cmake=$1
cpack=$2
build=$3
objdump=$4
version=$5
arch=$6
format=$7
built=$8
fail() { echo "FAIL: $*" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

"$cpack" --config "$build/CPackConfig.cmake" -G ZIP -B "$out" >"$out/cpack.log" 2>&1 ||
  { cat "$out/cpack.log" >&2; fail "cpack -G ZIP"; }
name=velmar-$version-windows-$arch
zip=$out/$name.zip
[ -f "$zip" ] || fail "no $name.zip; cpack made: $(ls "$out")"
listing=$(cd "$out" && "$cmake" -E tar tf "$zip" | grep -v '/$' | LC_ALL=C sort)
[ "$listing" = "$name/LICENSE.txt
$name/README.txt
$name/velmar.exe" ] || fail "the archive holds: $(echo $listing)"
mkdir "$out/x"
(cd "$out/x" && "$cmake" -E tar xf "$zip")
exe=$out/x/$name/velmar.exe

headers=$("$objdump" -h "$exe")
grep -q "file format $format\$" <<<"$headers" || fail "not $format"
if grep -E '^ *[0-9]+ \.debug' <<<"$headers"; then fail "debug sections left"; fi
grep -Eq '^ *[0-9]+ \.rsrc ' <<<"$headers" || fail "no resources left"
"$objdump" -t "$exe" | grep -qx 'no symbols' || fail "symbols left: $("$objdump" -t "$exe" | head -n 5)"
before=$(stat -c %s "$built")
after=$(stat -c %s "$exe")
[ "$after" -lt "$before" ] || fail "the archive's exe ($after bytes) is not smaller than the build's ($before)"

readme=$out/x/$name/README.txt
for text in "Velmar $version for Windows" "Windows 7 or later" "card, and its driver, with Direct3D 10" \
  d3dx10_43.dll "DirectX End-User Runtime" "not shipped" "800 x 600" "cursor is hidden" "Escape or Alt+F4 ends it" \
  '"Error"' '"Could not initialize Direct3D."'; do
  # Words broken over lines are read as one line.
  tr '\r\n' '  ' <"$readme" | tr -s ' ' | grep -qF "$text" || fail "README.txt does not say \"$text\""
done
[ "$(grep -c $'\r$' "$readme")" = "$(wc -l <"$readme")" ] || fail "README.txt has lines without Windows line ends"
echo "$name.zip: velmar.exe $before bytes built, $after stripped; README.txt, LICENSE.txt"
