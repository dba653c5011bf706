#!/usr/bin/env bash
# Proves the README's two commands on a fresh machine: bootstraps a minimal
# Debian 12 root (debootstrap --variant=minbase, plus ca-certificates and git)
# from the mirror this machine's apt uses, clones the committed project into it,
# and runs ./scripts/run.sh and ./scripts/test.sh there twice each, as root, with
# no DISPLAY and no LANG. Reports each command's status and wall time, checks the
# screenshot (800 x 600, every pixel 128,128,128) and that the test command's last
# line counts every test of every stage. Needs root and the network to the mirror.
# The bootstrapped root is cached as a tarball (VELMAR_FRESH_CACHE, default
# /var/cache/velmar) so later checks skip debootstrap. Exits non-zero on any failure.
set -euo pipefail
repo=$(git -C "$(dirname "$0")/.." rev-parse --show-toplevel)
[ "$(id -u)" -eq 0 ] || { echo "check-fresh-machine: needs root (debootstrap, chroot, mounts)" >&2; exit 1; }

cache_dir=${VELMAR_FRESH_CACHE:-/var/cache/velmar}
tarball=$cache_dir/debian12-minbase.tar.gz
mkdir -p "$cache_dir"

# The first Debian mirror in apt's sources that is not the security archive.
mirror=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources 2>/dev/null |
  grep -oE '^(URIs:|deb) +[a-z]+://[^ ]+' | awk '$2 !~ /security/ { print $2; exit }' || true)
[ -n "$mirror" ] || { echo "check-fresh-machine: no Debian mirror in apt's sources" >&2; exit 1; }

work=$(mktemp -d /var/tmp/velmar-fresh.XXXXXX)
root=$work/root
cleanup() {
  # Whatever still runs inside the root goes first, then its mounts.
  for p in /proc/[0-9]*; do
    [ "$(readlink "$p/root" 2>/dev/null)" = "$root" ] && kill -9 "${p#/proc/}" 2>/dev/null
  done
  sleep 0.5
  for m in dev/pts dev/shm dev sys proc; do
    mountpoint -q "$root/$m" && umount -l "$root/$m"
  done
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$root"
if [ -f "$tarball" ]; then
  echo "== fresh root from the cache ($tarball)"
  tar -C "$root" -xzf "$tarball"
else
  command -v debootstrap >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap
  echo "== debootstrap bookworm (minbase, ca-certificates, git) from $mirror"
  debootstrap --variant=minbase --include=ca-certificates,git bookworm "$root" "$mirror" >"$work/debootstrap.log" 2>&1 ||
    { tail -n 30 "$work/debootstrap.log" >&2; exit 1; }
  apt_dir=$root/var/cache/apt/archives
  rm -f "$apt_dir"/*.deb
  tar -C "$root" -czf "$tarball.part" . && mv "$tarball.part" "$tarball"
fi

cp /etc/resolv.conf "$root/etc/resolv.conf"
mount -t proc proc "$root/proc"
mount -t sysfs sysfs "$root/sys"
mount --bind /dev "$root/dev"
mount --bind /dev/pts "$root/dev/pts"
mount -t tmpfs tmpfs "$root/dev/shm"
git clone --quiet "$repo" "$root/root/velmar"
echo "== cloned $(git -C "$repo" rev-parse --short HEAD) into the fresh root"

# A new user's shell: no display, no locale, nothing but the basics.
in_root() {
  chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    TERM=dumb /bin/bash -c "cd /root/velmar && $1"
}

results=()
failures=0
run_command() {
  local name=$1 round=$2 start status
  echo "== $name (run $round)"
  start=$(date +%s)
  set +e
  in_root "$name" 2>&1 | tee "$work/out"
  status=${PIPESTATUS[0]}
  set -e
  results+=("$name, run $round: status $status, $(($(date +%s) - start)) s")
  [ "$status" -eq 0 ] || failures=$((failures + 1))
}

check_screenshot() {
  local facts
  facts=$(in_root 'convert build/velmar-screenshot.png -format "%w %h %k " info: &&
                   convert build/velmar-screenshot.png -unique-colors txt:- | tail -n +2' 2>&1 | tr '\n' ' ')
  if grep -qE '^800 600 1 .*\(128,128,128' <<<"$facts"; then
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

for round in 1 2; do
  run_command ./scripts/run.sh "$round"
  check_screenshot
  run_command ./scripts/test.sh "$round"
  check_summary
done

echo
echo "== fresh Debian 12 (minbase) root, mirror $mirror"
printf '%s\n' "${results[@]}"
if [ "$failures" -ne 0 ]; then
  echo "check-fresh-machine: $failures check(s) failed"
  exit 1
fi
echo "check-fresh-machine: both README commands pass on a fresh Debian 12"
