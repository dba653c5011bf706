#!/usr/bin/env bash
# The 32-bit Wine for the 32-bit Windows build's checks, in a Debian root of its own
# (this machine's release, with the i386 architecture added inside it), so that
# this machine's dpkg never gets a foreign architecture. Made once from the fresh
# minbase root (fresh-root.sh) and kept unpacked under VELMAR_FRESH_CACHE (default
# /var/cache/velmar); needs root. Used by tests/windows through the wine32 wrappers.
#   wine32-root.sh make                      makes the root unless it is there; prints its folder
#   wine32-root.sh run DIR... -- COMMAND...  COMMAND in the root, DIRs bound at their own paths
#   wine32-root.sh guard COMMAND...          COMMAND where the root can be made and entered (a mount
#                                            namespace of our own can be made); else a SKIP line, status 77
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

release() {
  local id version
  id=$(. /etc/os-release && echo "${ID:-}")
  version=$(. /etc/os-release && echo "${VERSION_ID:-}")
  [ "$id" = debian ] && { [ "$version" = 12 ] || [ "$version" = 13 ]; } ||
    { echo "wine32-root: this machine is not Debian 12 or 13 ($id $version)" >&2; return 1; }
  echo "$version"
}

# What the root holds beside its minbase: the 32-bit Wine, and what its X11 driver
# and Direct3D load at run time (Mesa's OpenGL, the X extensions, Wine's fonts),
# as on this machine for the 64-bit one. The stamp keeps this list: another list
# makes the root anew.
packages="wine32:i386 libgl1:i386 libgl1-mesa-dri:i386 libxcomposite1:i386 libxcursor1:i386 libxfixes3:i386
  libxi6:i386 libxinerama1:i386 libxrandr2:i386 libxrender1:i386 libxxf86vm1:i386 fonts-wine"

made() {
  [ "$(head -n 1 "$1/.velmar-wine32" 2>/dev/null)" = "$(echo $packages)" ]
}

root_dir() {
  echo "${VELMAR_FRESH_CACHE:-/var/cache/velmar}/debian$(release)-wine32"
}

# The folder holds a finished root once its stamp is written, which is done last.
make_root() {
  local dir release start
  release=$(release)
  dir=$(root_dir)
  made "$dir" && { echo "$dir"; return; }
  [ "$(id -u)" -eq 0 ] || { echo "wine32-root: making the 32-bit Wine root needs root" >&2; return 1; }
  start=$(date +%s)
  # One maker at a time; a half-made root left by another is made again.
  mkdir -p "$(dirname "$dir")"
  exec 9>"$dir.lock"
  flock 9
  made "$dir" && { echo "$dir"; return; }
  rm -rf --one-file-system "$dir.part"
  # shellcheck source=fresh-root.sh
  . "$here/fresh-root.sh"
  # Under ||, as set -e would end this at fresh-root.sh's mirror look-up, whose
  # pipe fails where one of the sources files it reads is missing.
  fresh_root_unpack "$release" "$dir.part" >&2 || return 1
  local status=0
  echo "== wine32-root: i386 and wine32 inside the Debian $release root" >&2
  # In a mount namespace of its own, so that no mount outlives the install even
  # when this is killed.
  unshare --mount --propagation private bash -c '. "$1/fresh-root.sh" && fresh_root_enter "$2" || exit 1
    status=0
    fresh_root_run "$2" "$3" || status=$?
    fresh_root_leave "$2"
    exit $status' sh "$here" "$dir.part" "dpkg --add-architecture i386 && apt-get update -qq &&
      DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $(echo $packages) &&
      apt-get clean && /usr/lib/wine/wine --version" >"$dir.part.log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    tail -n 30 "$dir.part.log" >&2
    echo "wine32-root: installing wine32 in the root failed" >&2
    return 1
  fi
  { echo $packages && tail -n 1 "$dir.part.log"; } >"$dir.part/.velmar-wine32"
  rm -f "$dir.part.log"
  rm -rf --one-file-system "$dir"
  mv "$dir.part" "$dir"
  echo "== wine32-root: $(tail -n 1 "$dir/.velmar-wine32") in $dir, made in $(($(date +%s) - start)) s" >&2
  echo "$dir"
}

# Inside a mount namespace of its own, so the mounts end with the command: proc,
# the devices, the X servers' sockets and the named folders, then COMMAND under
# chroot in the same process (its pid is the caller's child's).
run_inside() {
  local dir=$1
  shift
  local binds=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do
    binds+=("$(realpath "$1")")
    shift
  done
  shift
  mount -t proc proc "$dir/proc"
  mount --rbind /dev "$dir/dev"
  mount --rbind /sys "$dir/sys"
  mkdir -p /tmp/.X11-unix "$dir/tmp/.X11-unix"
  mount --bind /tmp/.X11-unix "$dir/tmp/.X11-unix"
  local bind
  for bind in "${binds[@]}"; do
    mkdir -p "$dir$bind"
    mount --bind "$bind" "$dir$bind"
  done
  # The working folder stays where it was when it is one of the bound ones.
  exec chroot "$dir" /bin/sh -c 'cd "$1" 2>/dev/null || cd /; shift; exec "$@"' sh "$PWD" "$@"
}

case ${1:-} in
  make) make_root ;;
  guard)
    shift
    # Not as a user, nor inside a chroot whose root is no mount (a fresh root's
    # check), where no mount namespace can be made private.
    if ! unshare --mount --propagation private true 2>/dev/null; then
      echo "SKIP: no mount namespace of our own can be made here: the 32-bit Wine's root is not made or entered"
      exit 77
    fi
    exec "$@"
    ;;
  run)
    shift
    dir=$(root_dir)
    made "$dir" || { echo "wine32-root: no 32-bit Wine root in $dir (wine32-root.sh make)" >&2; exit 1; }
    [ "$(id -u)" -eq 0 ] || { echo "wine32-root: entering the 32-bit Wine root needs root" >&2; exit 1; }
    exec unshare --mount --propagation private "$0" __inside "$dir" "$@"
    ;;
  __inside)
    shift
    run_inside "$@"
    ;;
  *)
    echo "usage: wine32-root.sh make | run DIR... -- COMMAND... | guard COMMAND..." >&2
    exit 2
    ;;
esac
