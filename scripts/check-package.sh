#!/usr/bin/env bash
# Proves the Debian package as a user meets it. For each release asked for (12, 13 or
# both, the default) a fresh root (fresh-root.sh) clones the committed project and
# builds the .deb with the README's command, and lintian of that release reads it;
# then a second fresh root installs it alone with `apt-get install ./velmar_….deb`,
# runs `velmar` from the PATH under Xvfb (a grey 800 x 600 window, Escape gives 0),
# purges it and looks for anything of it left. With both, Debian 12's package is
# also put on Debian 13. Needs root and the mirror. Usage: check-package.sh [12|13|both]
set -euo pipefail
repo=$(git -C "$(dirname "$0")/.." rev-parse --show-toplevel)
[ "$(id -u)" -eq 0 ] || { echo "check-package: needs root (debootstrap, chroot, mounts)" >&2; exit 1; }
. "$repo/scripts/fresh-root.sh"
case ${1:-both} in
  12 | 13) releases=("$1") ;;
  both) releases=(13 12) ;;
  *) echo "usage: check-package.sh [12|13|both]" >&2; exit 2 ;;
esac
version=$(sed -nE 's/^project\(Velmar VERSION ([0-9.]+) .*/\1/p' "$repo/CMakeLists.txt")
deb_name=velmar_${version}_amd64.deb

work=$(mktemp -d /var/tmp/velmar-package.XXXXXX)
root=""
cleanup() {
  [ -n "$root" ] && fresh_root_leave "$root"
  rm -rf "$work"
}
trap cleanup EXIT

results=()
failures=0
failed() {
  results+=("FAILED: $*")
  failures=$((failures + 1))
}
# A fresh root of RELEASE in $root, entered.
new_root() {
  root=$work/$2
  fresh_root_unpack "$1" "$root" >/dev/null
  fresh_root_enter "$root"
}
drop_root() {
  fresh_root_leave "$root"
  rm -rf "$root"
  root=""
}
# Runs COMMAND in the root, its output in LOG; on failure shows the log's end.
in_root() {
  local log=$1
  shift
  fresh_root_run "$root" "$*" >"$log" 2>&1 || { tail -n 40 "$log" >&2; return 1; }
}
apt_install='DEBIAN_FRONTEND=noninteractive apt-get -o Dpkg::Progress-Fancy=0 install -y'

# Builds the package in a fresh root of RELEASE with the README's command, keeps it
# as $work/debRELEASE.deb and has that release's lintian read it.
build_package() {
  local release=$1 start
  echo "== Debian $release: building $deb_name in a fresh root"
  new_root "$release" "build$release"
  git clone --quiet "$repo" "$root/root/velmar"
  start=$(date +%s)
  if ! in_root "$work/build$release.log" "cd /root/velmar && ./scripts/setup.sh run && $apt_install \
       --no-install-recommends file dpkg-dev && cmake --workflow --preset deb"; then
    failed "Debian $release: the package did not build"
    drop_root
    return 1
  fi
  cp "$root/root/velmar/build-release/$deb_name" "$work/deb$release.deb"
  results+=("== Debian $release: built $deb_name in $(($(date +%s) - start)) s, $(stat -c %s "$work/deb$release.deb") bytes")
  results+=("   Depends: $(dpkg-deb --field "$work/deb$release.deb" Depends)")
  cp "$work/deb$release.deb" "$root/root/$deb_name"
  local lint=ok
  in_root "$work/lintian$release.log" "$apt_install --no-install-recommends lintian >/dev/null &&
    lintian --fail-on error --display-info /root/$deb_name" || lint=failed
  grep -v 'running with root privileges' "$work/lintian$release.log" | grep -E '^[EWIP]: ' >"$work/tags" || true
  results+=("   lintian ($(fresh_root_run "$root" "lintian --version")): $(grep -c . "$work/tags" || true) tags")
  while read -r tag; do results+=("     $tag"); done <"$work/tags"
  [ "$lint" = ok ] || failed "Debian $release: lintian finds errors"
  drop_root
}

# What runs inside the install root once the package is in: velmar from the PATH
# on a private Xvfb, timed from its start to the first frame that is all grey over
# 800 x 600, then Escape; prints "first-frame MS" and "status N".
cat >"$work/run-velmar.sh" <<'EOF'
set -u
export DISPLAY=:7
Xvfb :7 -screen 0 1280x1024x24 -nolisten tcp >/tmp/probe-xvfb.log 2>&1 & xvfb=$!
trap 'kill $xvfb 2>/dev/null' EXIT
for _ in $(seq 100); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
now() { date +%s%N; }
# The window's picture is 800 x 600 and every pixel of it 128,128,128.
grey() {
  xwd -silent -id "$1" 2>/dev/null | xwdtopnm -quiet >/tmp/probe-shot.ppm 2>/dev/null &&
    pamfile /tmp/probe-shot.ppm | grep -q ' 800 by 600 ' &&
    [ "$(ppmhist -noheader /tmp/probe-shot.ppm | awk '{ print $1, $2, $3, $5 }')" = "128 128 128 480000" ]
}
start=$(now)
velmar >/tmp/probe-run.log 2>&1 & pid=$!
window=""
for _ in $(seq 400); do
  [ -n "$window" ] || window=$(xdotool search --onlyvisible --name '^Velmar$' 2>/dev/null | head -n 1)
  [ -n "$window" ] && grey "$window" && break
  kill -0 $pid 2>/dev/null || break
  sleep 0.05
done
if [ -z "$window" ] || ! grey "$window"; then
  echo "no grey 800 x 600 window within 20 s (window: ${window:-none}); velmar printed:"
  cat /tmp/probe-run.log
  kill -9 $pid 2>/dev/null
  exit 1
fi
echo "first-frame $((($(now) - start) / 1000000))"
echo "geometry $(xdotool getwindowgeometry "$window" | sed -n 's/ *Geometry: //p')"
xdotool key Escape
for _ in $(seq 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
kill -0 $pid 2>/dev/null && { echo "still running 10 s after Escape"; kill -9 $pid; exit 1; }
wait $pid
echo "status $?"
EOF

# The packages installed in the root, one a line, sorted.
installed_names() {
  fresh_root_run "$root" "dpkg-query -W -f='\${db:Status-Abbrev} \${Package}\n'" | awk '$1 == "ii" { print $2 }' | LC_ALL=C sort
}

# Installs DEB in a fresh root of RELEASE as a user would, runs it, purges it.
check_install() {
  local release=$1 deb=$2 what=$3 bare start ms out
  echo "== Debian $release: installing $what"
  new_root "$release" "install$release"
  cp "$deb" "$root/root/$deb_name"
  in_root "$work/update.log" "apt-get update" || { failed "Debian $release: apt-get update"; drop_root; return 1; }
  installed_names >"$work/before"
  # What the dependencies alone would bring, without the recommends apt adds by default.
  bare=$(fresh_root_run "$root" "cd /root && apt-get install -s --no-install-recommends ./$deb_name" | grep -c '^Inst ')
  bare=$((bare - 1))
  start=$(date +%s%N)
  if ! in_root "$work/install.log" "cd /root && $apt_install ./$deb_name"; then
    failed "Debian $release: apt-get install ./$deb_name ($what)"
    drop_root
    return 1
  fi
  ms=$((($(date +%s%N) - start) / 1000000))
  results+=("== Debian $release, $what")
  installed_names | LC_ALL=C comm -13 "$work/before" - | grep -vx velmar >"$work/pulled" || true
  local count disk
  count=$(wc -l <"$work/pulled")
  disk=$(grep -oE '[0-9.,]+ [kMG]B of additional' "$work/install.log" || echo ?)
  results+=("   apt-get install ./$deb_name: $ms ms, $count packages pulled in besides velmar ($bare without their recommends), $disk disk")
  results+=("   pulled in: $(tr '\n' ' ' <"$work/pulled")")
  results+=("   velmar's Installed-Size: $(fresh_root_run "$root" "dpkg-query -W -f='\${Installed-Size}' velmar") KiB")
  local tools
  tools=$(installed_names | grep -E '^(gcc|g\+\+|cpp|clang|cmake)(-[0-9.]+)?$|-dev$' || true)
  [ -z "$tools" ] || failed "Debian $release: the package pulled in build tools: ${tools//$'\n'/ }"
  fresh_root_run "$root" "dpkg-query -L velmar" >"$work/files"
  [ "$(fresh_root_run "$root" "command -v velmar")" = /usr/bin/velmar ] || failed "Debian $release: velmar is not on the PATH"

  # The probes, after the count: Xvfb, a way to find the window and press Escape, the screenshot.
  if ! in_root "$work/probes.log" "$apt_install --no-install-recommends xvfb xdotool x11-apps netpbm"; then
    failed "Debian $release: the probes did not install"
  elif out=$(fresh_root_run "$root" "bash -s" <"$work/run-velmar.sh" 2>&1); then
    local first geometry status
    first=$(sed -n 's/^first-frame //p' <<<"$out")
    geometry=$(sed -n 's/^geometry //p' <<<"$out")
    status=$(sed -n 's/^status //p' <<<"$out")
    results+=("   velmar from the PATH: a grey $geometry window after $first ms; Escape: status $status")
    results+=("   apt-get install to first frame: $((ms + first)) ms (the probes' install aside)")
    [ "$geometry" = 800x600 ] || failed "Debian $release: the window is $geometry"
    [ "$status" = 0 ] || failed "Debian $release: Escape gave status $status"
  else
    failed "Debian $release: velmar did not show its window: $out"
  fi

  # Purged, nothing of it stays: none of its files, none of its folders that no other
  # package holds, nothing named for it, no record in dpkg's database.
  if ! in_root "$work/purge.log" "DEBIAN_FRONTEND=noninteractive apt-get purge -y velmar"; then
    failed "Debian $release: apt-get purge velmar"
  else
    local left
    left=$(fresh_root_run "$root" "while read -r p; do
        [ \"\$p\" = /. ] && continue
        if [ -d \"\$p\" ]; then dpkg-query -S \"\$p\" >/dev/null 2>&1 || echo \"\$p\";
        elif [ -e \"\$p\" ] || [ -L \"\$p\" ]; then echo \"\$p\"; fi
      done; find / -xdev \\( -path /proc -o -path /sys -o -path /dev -o -path /root/$deb_name \\) -prune -o \
        -iname '*velmar*' -print; dpkg-query -W velmar 2>/dev/null" <"$work/files")
    if [ -n "$left" ]; then
      failed "Debian $release: left after purge: ${left//$'\n'/ }"
    else
      results+=("   purged: none of its $(grep -c . "$work/files" || true) paths, nothing named velmar, no dpkg record left")
    fi
  fi
  drop_root
}

for release in "${releases[@]}"; do
  build_package "$release" || true
done
for release in "${releases[@]}"; do
  if [ -f "$work/deb$release.deb" ]; then
    check_install "$release" "$work/deb$release.deb" "the package built on Debian $release" || true
  fi
done
if [ ${#releases[@]} -eq 2 ] && [ -f "$work/deb12.deb" ]; then
  check_install 13 "$work/deb12.deb" "the package built on Debian 12" || true
fi

echo
printf '%s\n' "${results[@]}"
if [ "$failures" -ne 0 ]; then
  echo "check-package: $failures check(s) failed"
  exit 1
fi
echo "check-package: $deb_name builds, installs, runs and leaves nothing on Debian ${releases[*]}"
