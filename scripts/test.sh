#!/usr/bin/env bash
# Sets up, builds and runs every test, stage by stage: the format check, the
# ordinary build, the sanitizer build (AddressSanitizer + UndefinedBehaviorSanitizer,
# no recovery), the fuzz build, and the two Windows builds (MinGW-w64; each run
# under Wine, the 32-bit one in a Debian root of its own). Every stage runs even
# when an earlier one failed; the last line counts the tests of all stages as
# "N passed, M failed", and the exit status is non-zero if anything failed.
# Display tests start their own virtual displays, so no display is needed.
set -uo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh test || exit 1
jobs=$(nproc)
passed=0
failed=0
broken=()  # stages that could not be built or run, with the step

# A stage's tests, from ctest's own summary line; false when there is none.
count_tests() {
  local summary
  summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$1" | tail -n 1)
  [ -n "$summary" ] || return 1
  local bad total
  bad=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$summary")
  total=$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$summary")
  passed=$((passed + total - bad))
  failed=$((failed + bad))
}

echo "== format"
sources=$(git ls-files '*.cpp' '*.h' 2>/dev/null) || sources=$(find app config render platform tests bench -name '*.cpp' -o -name '*.h')
# shellcheck disable=SC2086
if clang-format-19 --dry-run --Werror $sources; then
  passed=$((passed + 1))
else
  echo "format: sources are not clang-formatted (run: clang-format-19 -i on them)" >&2
  failed=$((failed + 1))
fi

log=$(mktemp)
trap 'rm -f "$log"' EXIT
# Runs one step of a stage quietly; on failure shows what it printed and names it.
step() {
  local stage=$1 what=$2
  shift 2
  if ! "$@" >"$log" 2>&1; then
    tail -n 200 "$log"
    echo "$stage: $what failed" >&2
    broken+=("$stage ($what)")
    failed=$((failed + 1))
    return 1
  fi
  # Warnings are worth seeing even when the step succeeded.
  grep -A 8 -E '^CMake (Warning|Deprecation)' "$log" || true
}

. scripts/preset.sh
# preset:build folder
for stage in default:build sanitize:build-sanitize fuzz:build-fuzz windows:build/windows windows-32:build/windows-32; do
  preset=${stage%%:*}
  folder=${stage#*:}
  echo "== $preset build"
  step "$preset" configure configure_preset "$preset" "$folder" || continue
  step "$preset" build cmake --build --preset "$preset" -j"$jobs" || continue
  ctest --preset "$preset" -j"$jobs" 2>&1 | tee "$log"
  if ! count_tests "$log"; then
    broken+=("$preset (ctest ran no tests)")
    failed=$((failed + 1))
  fi
done

echo
for stage in "${broken[@]}"; do
  echo "failed to build or run: $stage"
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
