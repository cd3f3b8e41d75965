#!/usr/bin/env bash
# Builds Ambrel twice (warnings as errors; then AddressSanitizer + UndefinedBehaviorSanitizer)
# and runs every test in both; then builds the fuzz targets (clang-16) and runs each for a fixed
# number of runs on its seed corpus.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
jobs=${AMBREL_JOBS:-$(nproc)}

run_tree() {
  local dir=$1; shift
  echo "== building $dir"
  "$root/scripts/build.sh" "$dir" -DAMBREL_WERROR=ON "$@"
  echo "== testing $dir"
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 300)
}

run_tree "$root/build/release"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_tree "$root/build/sanitize" -DAMBREL_SANITIZE=ON

echo "== fuzz regression run"
"$root/scripts/fuzz.sh"
