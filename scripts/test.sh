#!/usr/bin/env bash
# Builds Ambrel twice (warnings as errors; then AddressSanitizer + UndefinedBehaviorSanitizer)
# and runs every test in both; then builds the fuzz targets (clang-16) and runs each for a fixed
# number of runs on its seed corpus.
set -euo pipefail
source "$(dirname "$0")/common.sh"
"$root/scripts/setup.sh"

run_tree() {
  local dir=$1; shift
  echo "== building $dir"
  "$root/scripts/build.sh" "$dir" "$@"
  echo "== testing $dir"
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 300)
}

run_tree "$release_tree" "${release_options[@]}"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_tree "$sanitize_tree" "${sanitize_options[@]}"

echo "== fuzz regression run"
"$root/scripts/fuzz.sh"
