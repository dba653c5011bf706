#!/usr/bin/env bash
# velmar.exe under Wine with its start made to fail by one setting: Direct3D
# without 3D support (WINE_D3D_CONFIG=renderer=no3d), or one of the runtimes it
# binds when it starts made unavailable (WINEDLLOVERRIDES naming d3dx10_43, d3d10
# or dxgi with no value, added to the overrides already set). The main window is
# shown, the box captioned "Error" saying "Could not initialize Direct3D." appears
# with the keyboard, read back through the window system, and Return (its OK)
# ends the program with status 0. Needs DISPLAY and WINEPREFIX (with_xvfb.sh).
# Usage: wine_error_box_test.sh WINE-LOADER VELMAR-EXE MESSAGE-BOX-TEXT-EXE NAME=VALUE
set -euo pipefail
wine=$1
exe=$2
box_text=$3
setting=$4
log=$PWD/wine_error_box_test.${setting%%=*}.log
fail() { echo "FAIL ($setting): $*" >&2; kill "$pid" 2>/dev/null || true; tail -n 40 "$log" >&2; exit 1; }
source "$(dirname "$0")/../support/window_checks.sh"

name=${setting%%=*}
value=${setting#*=}
if [ "$name" = WINEDLLOVERRIDES ] && [ -n "${WINEDLLOVERRIDES:-}" ]; then
  value="$WINEDLLOVERRIDES;$value"
fi
env "$name=$value" "$wine" "$exe" >"$log" 2>&1 & pid=$!
box=$(await_window '^Error$' 30 "no box") || exit 1
expect_focused "$box" "the box does not hold the keyboard"
[ -n "$(xdotool search --onlyvisible --name '^Velmar$')" ] || fail "the main window is not shown"

# The reader is a Wine process of its own; on a loaded machine its start or its
# view of the box can lag the X window, so it is asked again, up to ten times.
boxes=
for _ in $(seq 10); do
  boxes=$("$wine" "$box_text" 2>>"$log" | tr -d '\r') && break
  echo "box reader: status $?, output \"$boxes\"" >>"$log"
  boxes=
  sleep 0.5
done
[ -n "$boxes" ] || fail "no box read back"
[ "$(head -n 1 <<<"$boxes")" = Error ] || fail "caption: $boxes"
grep -qx '  Static: Could not initialize Direct3D.' <<<"$boxes" || fail "text: $boxes"
grep -qx '  Button: OK' <<<"$boxes" || fail "button: $boxes"

xdotool key Return
expect_exit_0 "$pid" 5
# The Wine session ends with this test's display, so that the next test's
# program meets no server or desktop process still tied to a display now gone.
"$WINESERVER" -k 2>/dev/null && "$WINESERVER" -w
echo "velmar.exe under Wine with $name=$value: box \"Error\" / \"Could not initialize Direct3D.\" / OK," \
  "with the keyboard; Return: status 0 after ${ended} ms"
