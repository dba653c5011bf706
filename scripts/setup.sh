#!/usr/bin/env bash
# Installs from Debian's packages what one of two jobs needs, on a machine that may
# have nothing but apt (Debian 12 or 13):
#   setup.sh run    building Velmar and running it, on a display or, with none, under
#                   a virtual one with a screenshot of its window (run.sh);
#   setup.sh test   all of that, and every tool, library and program the tests call
#                   (test.sh).
# Installs only what is missing and says nothing when nothing is. Needs root, or
# sudo when something is missing. Where a package's name differs between releases
# it is chosen from what the release offers.
set -euo pipefail

set_name=${1:-test}
run_packages=(
  # building
  cmake ninja-build g++ pkg-config
  # what Velmar builds on: XCB (and Xlib's headers, which CMake looks for and the
  # tests' probes use); the Wayland client library with wayland-scanner, the
  # protocols it generates code from, and xkbcommon; the error box's font libraries
  # (fontconfig, FreeType) and its fonts
  libxcb1-dev libx11-dev
  libwayland-dev wayland-protocols libxkbcommon-dev
  libfontconfig-dev libfreetype-dev fonts-dejavu-core
  # no display: a virtual one, a way to find the window and press Escape, and the screenshot
  xvfb xdotool x11-apps netpbm
)
test_packages=(
  # the format check, the fuzz build (clang with its sanitizer runtimes, and llvm's symbolizer:
  # the leak checks' suppressions name functions), and git for the file list
  clang-format-19 clang libclang-rt-dev llvm git
  # the tests' libraries: GoogleTest, Google Benchmark, X extensions the probes use
  # (XTest floods the program with keys), and RandR's protocol header, which the
  # display tests check the host's own RandR values against
  libgtest-dev libgmock-dev libbenchmark-dev libxext-dev libxdamage-dev libxtst-dev libxcb-randr0-dev
  # the benchmark's peers only (Velmar links none of them): SDL2, GLFW with OpenGL and its drivers;
  # strace counts the system calls of a frame
  libsdl2-dev libglfw3-dev libgl-dev libgl1-mesa-dri strace
  # what the tests call: X tools to drive and read the display, a window manager, the
  # pixel reader, process tools and valgrind
  x11-utils x11-xserver-utils openbox imagemagick procps valgrind
  # the case of a machine with no session bus, where libdbus could start one
  dbus-x11
  # a Wayland compositor (its screenshot tool too) and its module headers
  weston libweston-@-dev
  # the Windows builds: MinGW-w64's cross-compilers, the icon's tools (the SVG drawn at
  # each size, the sizes put into one .ico; wrestool reads the exe's resources back),
  # a 64-bit Wine to run the result, and debootstrap for the root that holds the
  # 32-bit Wine (scripts/wine32-root.sh), which this machine's own dpkg never gets
  g++-mingw-w64-x86-64 g++-mingw-w64-i686 librsvg2-bin icoutils wine64 debootstrap
  # the Debian package: CPack's dependency computation (file, dpkg-shlibdeps), and
  # the checks of the package and its desktop entry
  file dpkg-dev lintian desktop-file-utils
)
case $set_name in
  run) packages=("${run_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  *)
    echo "usage: setup.sh [run|test]" >&2
    exit 2
    ;;
esac

# libweston-@-dev: the module headers of the release's own Weston (libweston-10-dev
# on Debian 12, libweston-14-dev on 13), from what weston depends on; empty while
# the package lists cannot say.
weston_dev() {
  local depends
  if dpkg-query -W -f='${Status}' weston 2>/dev/null | grep -q 'install ok installed'; then
    depends=$(dpkg-query -W -f='${Depends}' weston)
  else
    depends=$(apt-cache depends weston 2>/dev/null || true)
  fi
  grep -oE 'libweston-[0-9]+-0' <<<"$depends" | head -n 1 | sed -E 's/-0$/-dev/'
}
# Sets `missing` to what is not installed; false while a name cannot be resolved yet.
find_missing() {
  local p resolved=true
  missing=()
  for p in "${packages[@]}"; do
    if [[ $p == *@* ]]; then
      local name
      name=$(weston_dev)
      [ -n "$name" ] || { resolved=false && continue; }
      p=$name
    fi
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  $resolved
}
find_missing && [ ${#missing[@]} -eq 0 ] && exit 0

# sudo resets the environment, so the variable goes through env on its command line.
as_root=(env DEBIAN_FRONTEND=noninteractive)
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "setup: packages are missing and this needs root (or sudo): ${missing[*]}" >&2
    exit 1
  fi
  as_root=(sudo env DEBIAN_FRONTEND=noninteractive)
fi

log=$(mktemp)
trap 'rm -f "$log"' EXIT
# apt's own progress lines stay on screen; on failure its error is shown again
# below the note of what was being installed.
run_apt() {
  local step=$1
  shift
  if ! "${as_root[@]}" apt-get -o DPkg::Lock::Timeout=600 "$@" 2>&1 | tee "$log"; then
    echo >&2
    echo "setup: apt-get $step failed while installing: ${missing[*]}" >&2
    grep -E '^(E|W):' "$log" >&2 || tail -n 20 "$log" >&2
    exit 1
  fi
}
echo "setup: reading the package lists (apt-get update)"
run_apt update update
if ! find_missing; then
  echo "setup: this release offers no Weston module headers (libweston-N-dev for its weston)" >&2
  exit 1
fi
[ ${#missing[@]} -eq 0 ] && exit 0
echo "setup: installing ${#missing[@]} packages from Debian for the $set_name set: ${missing[*]}"
run_apt install install -y -o Dpkg::Progress-Fancy=0 --no-install-recommends "${missing[@]}"
# Some font packages leave their folder out of the system's font cache; the first
# program to use fonts then rebuilds it, and openbox doing so was seen to leave a
# new window unmapped.
if command -v fc-cache >/dev/null; then "${as_root[@]}" fc-cache -s; fi
echo "setup: done"
