#!/usr/bin/env bash
# Two clean builds of the source tree as it is, in two temporary folders, with
# SOURCE_DATE_EPOCH unset and every built file's time moved in the second: the
# Windows exe and zip of one toolchain, and with "deb" also the Linux release
# build's Debian package, are the same bytes in both, and the archives' file times
# are the last commit's.
# Usage: reproducible_test.sh CMAKE CPACK SOURCE_DIR TOOLCHAIN-FILE [deb]
set -euo pipefail
cmake=$1
cpack=$2
source=$3
toolchain=$4
deb=${5:-}
fail() { echo "FAIL: $*" >&2; exit 1; }
unset SOURCE_DATE_EPOCH
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
jobs=$(nproc)
[ "$jobs" -le 6 ] || jobs=6

# build NAME [CMAKE-ARGUMENTS...]: configures, builds and packages into $out/N/NAME.
build() {
  local name=$1 n
  shift
  for n in 1 2; do
    local dir=$out/$n/$name
    "$cmake" -S "$source" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMAR_BUILD_TESTS=OFF \
      -DVELMAR_BUILD_BENCH=OFF "$@" >"$out/$name.log" 2>&1 &&
      "$cmake" --build "$dir" -j"$jobs" >>"$out/$name.log" 2>&1 || { tail -n 40 "$out/$name.log" >&2; fail "$name build $n"; }
    # What the archives would take from the files themselves is made to differ.
    [ "$n" = 2 ] && find "$dir" -type f -exec touch -d 2001-02-03T04:05:06 {} +
    "$cpack" --config "$dir/CPackConfig.cmake" -B "$dir/packages" >>"$out/$name.log" 2>&1 ||
      { tail -n 40 "$out/$name.log" >&2; fail "$name package $n"; }
  done
}

# same NAME FILE...: each FILE (relative to the build folder) the same in both builds.
same() {
  local name=$1 file
  shift
  for file in "$@"; do
    [ -f "$out/1/$name/$file" ] || fail "no $file in the $name build: $(ls "$out/1/$name/packages")"
    cmp "$out/1/$name/$file" "$out/2/$name/$file" >&2 || fail "$name: $file differs between two builds"
    echo "$name: $file, $(stat -c %s "$out/1/$name/$file") bytes, the same twice ($(sha256sum <"$out/1/$name/$file" | cut -c 1-16))"
  done
}

commit=$(git -C "$source" log -1 --format=%ct)

build windows --toolchain "$toolchain"
zip=$(cd "$out/1/windows" && ls packages/*.zip)
same windows velmar.exe "$zip"
mkdir "$out/x"
(cd "$out/x" && "$cmake" -E tar xf "../1/windows/$zip")
# A zip keeps local times in steps of 2 s.
times=$(find "$out/x" -type f -printf '%T@\n' | sed 's/\..*//' | sort -u)
[ "$times" = "$commit" ] || [ "$times" = $((commit - commit % 2)) ] ||
  fail "the zip's file times are $(echo $times), not the last commit's ($commit)"

if [ "$deb" = deb ]; then
  build linux
  same linux "$(cd "$out/1/linux" && ls packages/*.deb)"
fi
