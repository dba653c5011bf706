#!/usr/bin/env bash
# Creates a fresh Wine prefix (its first start, which takes seconds) so that the
# checks run under Wine afterwards time only the program. No display is used, and
# Wine's Mono and Gecko installers are not offered.
# Usage: wine_prefix.sh WINE-LOADER PREFIX
set -euo pipefail
wine=$1
export WINEPREFIX=$2
# A session left on an old prefix of this name ends first.
if [ -d "$WINEPREFIX" ]; then
  "${WINESERVER:-wineserver}" -k 2>/dev/null && "${WINESERVER:-wineserver}" -w
  rm -rf "$WINEPREFIX"
fi
start=$(date +%s%N)
env -u DISPLAY WINEDLLOVERRIDES="mscoree,mshtml=" WINEDEBUG=-all "$wine" wineboot --init
"${WINESERVER:-wineserver}" -w
[ -f "$WINEPREFIX/system.reg" ] || { echo "FAIL: no prefix made in $WINEPREFIX" >&2; exit 1; }
echo "wine prefix: made in $((($(date +%s%N) - start) / 1000000)) ms"
