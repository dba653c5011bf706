#!/usr/bin/env bash
# Runs a command under a private Xvfb display of its own, with no window manager;
# the display ends with the command. VELMAR_XVFB_SCREEN sets the screen
# (default 1280x1024x24).
set -u
dir=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 "${VELMAR_XVFB_SCREEN:-1280x1024x24}" -nolisten tcp -noreset \
  3>"$dir/display" 2>"$dir/xvfb.log" &
xvfb=$!
for _ in $(seq 200); do
  [ -s "$dir/display" ] && break
  kill -0 "$xvfb" 2>/dev/null || break
  sleep 0.05
done
if [ ! -s "$dir/display" ]; then
  echo "with_xvfb: Xvfb did not start" >&2
  cat "$dir/xvfb.log" >&2
  rm -rf "$dir"
  exit 1
fi
export DISPLAY=":$(head -n 1 "$dir/display")"
"$@"
status=$?
kill "$xvfb" 2>/dev/null
wait "$xvfb" 2>/dev/null
rm -rf "$dir"
exit "$status"
