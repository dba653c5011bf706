#!/usr/bin/env bash
# Runs the message-stream fuzzer for a bounded time from the seed corpus (new
# inputs go to a temporary folder, not the repository) and requires at least
# MIN_MESSAGES messages fed in all, and no crash or sanitizer report. FUZZ_OPTIONS
# adds libFuzzer's options after the default ones (a later one wins).
# Usage: run_fuzz.sh FUZZER SEED-CORPUS
set -uo pipefail
fuzzer=$1
seeds=$2
seconds=${FUZZ_SECONDS:-60}
minimum=${MIN_MESSAGES:-10000000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$fuzzer" -max_total_time="$seconds" -print_final_stats=1 -max_len=65536 -len_control=0 -artifact_prefix="$work/" \
  ${FUZZ_OPTIONS:-} "$work" "$seeds" >"$work/log" 2>&1
status=$?
grep -E '^(stat::number_of_executed_units|stat::average_exec_per_sec|fuzz:)' "$work/log"
if [ "$status" != 0 ]; then
  tail -n 60 "$work/log"
  echo "FAIL: the fuzzer found a crash (status $status)" >&2
  exit 1
fi
messages=$(sed -n 's/^fuzz: .* streams, \([0-9]*\) messages in all$/\1/p' "$work/log" | tail -n 1)
if [ -z "$messages" ] || [ "$messages" -lt "$minimum" ]; then
  echo "FAIL: ${messages:-no} messages fed, fewer than $minimum" >&2
  exit 1
fi
echo "fuzz: ${seconds} s, ${messages} messages, no crash and no sanitizer report"
