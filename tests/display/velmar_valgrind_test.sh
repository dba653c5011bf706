#!/usr/bin/env bash
# The real program under valgrind memcheck for a few seconds, ended by Escape:
# zero errors and zero definite leaks, with only the host libraries' own
# suppressions. Needs DISPLAY (with_xvfb.sh).
# Usage: velmar_valgrind_test.sh VELMAR SUPPRESSIONS
set -uo pipefail
velmar=$1
suppressions=$2
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# The program and each host module carry their own copy of the C++ library, and
# memory made in one is freed in the other: the allocator is watched in every
# object, not only the executable and the system's libraries.
valgrind --soname-synonyms='somalloc=*' --error-exitcode=3 --leak-check=full --show-leak-kinds=definite --errors-for-leak-kinds=definite \
  --suppressions="$suppressions" "$velmar" >"$log" 2>&1 &
pid=$!
timeout 60 xdotool search --sync --onlyvisible --name '^Velmar$' >/dev/null || { kill "$pid"; cat "$log"; exit 1; }
sleep 3
xdotool key Escape
wait "$pid"
status=$?
main=$(grep -m1 -o '^==[0-9]*==' "$log")
grep -F "$main" "$log" | grep -E 'ERROR SUMMARY|definitely lost|in use at exit'
if [ "$status" != 0 ]; then
  cat "$log"
  echo "FAIL: valgrind status $status" >&2
  exit 1
fi
