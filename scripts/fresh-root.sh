# Fresh minimal Debian roots for the checks that prove set-up and packages as a
# newcomer meets them: debootstrap --variant=minbase plus ca-certificates and git,
# from the first Debian mirror in this machine's apt sources, cached as a tarball
# per release (VELMAR_FRESH_CACHE, default /var/cache/velmar) so later checks skip
# the bootstrap. Sourced by check-fresh-machine.sh and check-package.sh; needs root.
#
#   fresh_root_unpack RELEASE DIR   a new root for RELEASE (12 or 13) in DIR
#   fresh_root_enter DIR            mounts what programs inside need (undone by fresh_root_leave)
#   fresh_root_run DIR COMMAND      COMMAND in DIR as a new user's root shell: no DISPLAY, no LANG
#   fresh_root_leave DIR            ends whatever still runs inside DIR, then its mounts

fresh_root_codename() {
  case $1 in
    12) echo bookworm ;;
    13) echo trixie ;;
    *) return 1 ;;
  esac
}

# Empty where no source names one; never a failure, as some of the files it reads
# are missing on every machine (a caller's set -e with pipefail would end there).
fresh_root_mirror() {
  { cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources 2>/dev/null || true; } |
    { grep -oE '^(URIs:|deb) +[a-z]+://[^ ]+' || true; } | awk '$2 !~ /security/ { print $2; exit }'
}

fresh_root_unpack() {
  local release=$1 dir=$2 codename cache tarball mirror
  codename=$(fresh_root_codename "$release") || { echo "fresh-root: no Debian $release (12 or 13)" >&2; return 1; }
  cache=${VELMAR_FRESH_CACHE:-/var/cache/velmar}
  tarball=$cache/debian$release-minbase.tar.gz
  mkdir -p "$cache" "$dir"
  if [ -f "$tarball" ]; then
    echo "== fresh Debian $release root from the cache ($tarball)"
    tar -C "$dir" -xzf "$tarball"
    return
  fi
  mirror=$(fresh_root_mirror)
  [ -n "$mirror" ] || { echo "fresh-root: no Debian mirror in apt's sources" >&2; return 1; }
  if ! command -v debootstrap >/dev/null; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq -o DPkg::Lock::Timeout=600 debootstrap >/dev/null ||
      return 1
  fi
  echo "== debootstrap $codename (minbase, ca-certificates, git) from $mirror"
  # A release newer than this machine's debootstrap knows is bootstrapped like the newest it does.
  local script=/usr/share/debootstrap/scripts/$codename
  [ -e "$script" ] || script=/usr/share/debootstrap/scripts/sid
  if ! debootstrap --variant=minbase --include=ca-certificates,git "$codename" "$dir" "$mirror" "$script" \
    >"$dir.debootstrap.log" 2>&1; then
    tail -n 30 "$dir.debootstrap.log" >&2
    return 1
  fi
  rm -f "$dir.debootstrap.log" "$dir"/var/cache/apt/archives/*.deb
  tar -C "$dir" -czf "$tarball.part" . && mv "$tarball.part" "$tarball"
}

fresh_root_enter() {
  local dir=$1
  cp /etc/resolv.conf "$dir/etc/resolv.conf"
  mount -t proc proc "$dir/proc"
  mount -t sysfs sysfs "$dir/sys"
  mount --bind /dev "$dir/dev"
  mount --bind /dev/pts "$dir/dev/pts"
  mount -t tmpfs tmpfs "$dir/dev/shm"
}

fresh_root_run() {
  local dir=$1
  shift
  chroot "$dir" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    TERM=dumb /bin/bash -c "$*"
}

fresh_root_leave() {
  local dir p m
  dir=$(realpath "$1")
  for p in /proc/[0-9]*; do
    [ "$(readlink "$p/root" 2>/dev/null)" = "$dir" ] && kill -9 "${p#/proc/}" 2>/dev/null
  done
  sleep 0.5
  for m in dev/shm dev/pts dev sys proc; do
    if mountpoint -q "$dir/$m"; then umount -l "$dir/$m"; fi
  done
  return 0
}
