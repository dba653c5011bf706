#!/usr/bin/env bash
# The program's sources built against the stand-in without UNICODE are rejected
# where a Windows build rejects them: the stock icon and cursor names are then
# narrow and do not fit LoadIconW and LoadCursorW. Nothing else is rejected.
# Usage: text_setting_test.sh CMAKE BUILD-DIR TARGET
set -uo pipefail
output=$("$1" --build "$2" --target "$3" 2>&1)
status=$?
fail() { echo "FAIL: $*" >&2; echo "$output" >&2; exit 1; }
[ "$status" != 0 ] || fail "built without UNICODE"
errors=$(grep -c 'error:' <<<"$output")
grep -q 'LoadIconW(nullptr, IDI_WINLOGO)' <<<"$output" || fail "LoadIconW with IDI_WINLOGO was accepted"
grep -q 'LoadCursorW(nullptr, IDC_ARROW)' <<<"$output" || fail "LoadCursorW with IDC_ARROW was accepted"
[ "$errors" = 2 ] || fail "$errors errors, not 2"
echo "without UNICODE: LoadIconW(nullptr, IDI_WINLOGO) and LoadCursorW(nullptr, IDC_ARROW) rejected, nothing else"
