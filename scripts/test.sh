#!/usr/bin/env bash
# Sets up, builds and runs every test: the ordinary build, the sanitizer build
# (AddressSanitizer + UndefinedBehaviorSanitizer, no recovery), then the fuzz
# build. Display tests start their own virtual X displays, so no display is needed.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
if ! clang-format --dry-run --Werror $(git ls-files '*.cpp' '*.h' 2>/dev/null || find app config render platform tests bench -name '*.cpp' -o -name '*.h'); then
  echo "test: sources are not clang-formatted (run: clang-format -i on them)" >&2
  exit 1
fi
jobs=$(nproc)
# The fuzz preset runs the message-stream fuzzer (clang, libFuzzer) for about a minute.
for preset in default sanitize fuzz windows windows-32; do
  echo "== $preset build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j"$jobs"
  ctest --preset "$preset" -j"$jobs"
done
