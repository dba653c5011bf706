#!/usr/bin/env bash
# Proves the README's two commands on fresh machines: for each Debian release asked
# for (12, 13, or both, the default), a minimal root (debootstrap --variant=minbase,
# plus ca-certificates and git; cached, see fresh-root.sh) gets a clone of the
# committed project, and ./scripts/run.sh and ./scripts/test.sh run there twice each,
# as root, with no DISPLAY and no LANG. Reports each command's status, wall time and
# the packages its set-up installed, checks the screenshot (800 x 600, every pixel
# 128,128,128) and that the test command's last line counts every test of every
# stage. Needs root and the network to the mirror. Exits non-zero on any failure.
# Usage: check-fresh-machine.sh [12|13|both]
set -euo pipefail
repo=$(git -C "$(dirname "$0")/.." rev-parse --show-toplevel)
[ "$(id -u)" -eq 0 ] || { echo "check-fresh-machine: needs root (debootstrap, chroot, mounts)" >&2; exit 1; }
. "$repo/scripts/fresh-root.sh"
case ${1:-both} in
  12 | 13) releases=("$1") ;;
  both) releases=(13 12) ;;
  *) echo "usage: check-fresh-machine.sh [12|13|both]" >&2; exit 2 ;;
esac

work=$(mktemp -d /var/tmp/velmar-fresh.XXXXXX)
root=""
cleanup() {
  [ -n "$root" ] && fresh_root_leave "$root"
  rm -rf "$work"
}
trap cleanup EXIT

in_root() { fresh_root_run "$root" "cd /root/velmar && $1"; }
installed_count() { fresh_root_run "$root" "dpkg-query -W -f='\${db:Status-Abbrev}\n' | grep -c '^ii'"; }

results=()
failures=0
run_command() {
  local name=$1 round=$2 start status before after
  echo "== Debian $release: $name (run $round)"
  before=$(installed_count)
  start=$(date +%s)
  set +e
  in_root "$name" 2>&1 | tee "$work/out"
  status=${PIPESTATUS[0]}
  set -e
  after=$(installed_count)
  results+=("$name, run $round: status $status, $(($(date +%s) - start)) s, $((after - before)) packages installed")
  [ "$status" -eq 0 ] || failures=$((failures + 1))
}

# The screenshot's size and colours, read as a plain PPM (netpbm, which run.sh's
# set-up installs): the same on every release, whatever the PNG's colour type.
check_screenshot() {
  local facts
  facts=$(in_root 'pngtopnm build-release/velmar-screenshot.png | ppmtoppm -plain' 2>&1 | awk '
    { for (i = 1; i <= NF; i++) t[n++] = $i }
    END { if (t[0] != "P3") { print "not a picture"; exit }
          printf "%d x %d, maxval %d:", t[1], t[2], t[3]
          for (i = 4; i + 2 < n; i += 3) c[t[i] "," t[i + 1] "," t[i + 2]]++
          for (k in c) printf " %s", k }')
  if [ "$facts" = "800 x 600, maxval 255: 128,128,128" ]; then
    results+=("screenshot: 800 x 600, every pixel 128,128,128")
  else
    results+=("screenshot: WRONG ($facts)")
    failures=$((failures + 1))
  fi
}

check_summary() {
  local last declared
  last=$(grep -vE '^\s*$' "$work/out" | tail -n 1)
  # What the stages declare: one format check plus every test ctest knows of.
  declared=$(in_root 'n=1; for p in $(sed -nE "s/^for stage in (.*); do$/\1/p" scripts/test.sh); do
                        c=$(ctest --preset "${p%%:*}" -N 2>/dev/null | sed -nE "s/^Total Tests: ([0-9]+)/\1/p");
                        n=$((n + ${c:-0})); done; echo $n')
  if [[ "$last" =~ ^([0-9]+)\ passed,\ 0\ failed$ ]] && [ "${BASH_REMATCH[1]}" = "$declared" ]; then
    results+=("test summary: \"$last\", every one of the $declared declared tests")
  else
    results+=("test summary: WRONG (\"$last\", $declared tests declared)")
    failures=$((failures + 1))
  fi
}

for release in "${releases[@]}"; do
  root=$work/debian$release
  fresh_root_unpack "$release" "$root"
  fresh_root_enter "$root"
  git clone --quiet "$repo" "$root/root/velmar"
  echo "== cloned $(git -C "$repo" rev-parse --short HEAD) into the fresh Debian $release root"
  results+=("== fresh Debian $release (minbase) root, $(installed_count) packages to begin with")
  for round in 1 2; do
    run_command ./scripts/run.sh "$round"
    check_screenshot
    run_command ./scripts/test.sh "$round"
    check_summary
  done
  fresh_root_leave "$root"
  rm -rf "$root"
  root=""
done

echo
printf '%s\n' "${results[@]}"
if [ "$failures" -ne 0 ]; then
  echo "check-fresh-machine: $failures check(s) failed"
  exit 1
fi
echo "check-fresh-machine: both README commands pass on a fresh Debian ${releases[*]}"
