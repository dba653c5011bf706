#!/usr/bin/env bash
# Installs what building, running and testing Velmar need, from Debian's packages.
# Installs only what is missing; needs root (or sudo) when something is.
set -euo pipefail

packages=(cmake g++ clang libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev libsdl2-dev libx11-dev
          libxext-dev libxdamage-dev libglfw3-dev libgl-dev xvfb xdotool x11-utils x11-apps imagemagick
          clang-format valgrind openbox g++-mingw-w64-x86-64 g++-mingw-w64-i686 wine64)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
