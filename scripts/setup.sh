#!/usr/bin/env bash
# Installs what building, running and testing Velmar need, from Debian's packages,
# on a machine that may have nothing but apt: the build tools, the libraries, and
# every program the scripts and tests call. Installs only what is missing and says
# nothing when nothing is. Needs root, or sudo when something is missing.
set -euo pipefail

packages=(
  # building
  cmake ninja-build g++ clang libclang-rt-14-dev clang-format pkg-config git
  # libraries
  libgtest-dev libgmock-dev libbenchmark-dev libx11-dev libxext-dev libxdamage-dev
  libxrandr-dev libxft-dev libx11-xcb-dev libxtst-dev
  # the benchmark's peers only (Velmar links no SDL): SDL2, GLFW with OpenGL and its drivers
  libsdl2-dev libglfw3-dev libgl-dev libgl1-mesa-dri
  # the Wayland host: the client library with wayland-scanner, the protocols it generates
  # code from, the keymap's library, and the error box's font libraries
  libwayland-dev wayland-protocols libxkbcommon-dev libfreetype-dev libfontconfig-dev
  # the fonts the error box draws with
  fonts-dejavu-core
  # what the scripts and tests call: a virtual display and the tools that drive and read it
  xvfb xdotool x11-utils x11-apps x11-xserver-utils openbox imagemagick procps valgrind
  # the case of a machine with no session bus, where libdbus could start one
  dbus-x11
  # a Wayland compositor (its screenshot tool too) and its module headers
  weston libweston-10-dev
  # the Windows builds: MinGW-w64's cross-compilers, and a 64-bit Wine to run the result
  g++-mingw-w64-x86-64 g++-mingw-w64-i686 wine64
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

# sudo resets the environment, so the variable goes through env on its command line.
as_root=(env DEBIAN_FRONTEND=noninteractive)
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "setup: ${#missing[@]} packages are missing and this needs root (or sudo): ${missing[*]}" >&2
    exit 1
  fi
  as_root=(sudo env DEBIAN_FRONTEND=noninteractive)
fi

echo "setup: installing ${#missing[@]} packages from Debian: ${missing[*]}"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# apt's own progress lines stay on screen; on failure its error is shown again
# below the note of what was being installed.
run_apt() {
  local step=$1
  shift
  if ! "${as_root[@]}" apt-get "$@" 2>&1 | tee "$log"; then
    echo >&2
    echo "setup: apt-get $step failed while installing: ${missing[*]}" >&2
    grep -E '^(E|W):' "$log" >&2 || tail -n 20 "$log" >&2
    exit 1
  fi
}
echo "setup: reading the package lists (apt-get update)"
run_apt update update
run_apt install install -y -o Dpkg::Progress-Fancy=0 --no-install-recommends "${missing[@]}"
# Some font packages leave their folder out of the system's font cache; the first
# program to use fonts then rebuilds it, and openbox doing so was seen to leave a
# new window unmapped.
command -v fc-cache >/dev/null && "${as_root[@]}" fc-cache -s
echo "setup: done"
