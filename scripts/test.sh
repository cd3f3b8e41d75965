#!/usr/bin/env bash
# Builds Ambrel twice (warnings as errors; then AddressSanitizer + UndefinedBehaviorSanitizer)
# and runs every test in both; then builds the fuzz targets (clang-16) and runs each for a fixed
# number of runs on its seed corpus; then lists the programs' functions nothing references. Every
# stage runs even when one before it failed; the end sums up each stage, with its time, and names
# every failed case.
set -uo pipefail
source "$(dirname "$0")/common.sh"
"$root/scripts/setup.sh" || exit 1

summary=()
failures=0

# stage <name> <command...>: runs one stage and notes how it went.
stage() {
  local name=$1; shift
  local start=$SECONDS
  echo "== $name"
  if "$@"; then
    summary+=("ok       $name ($((SECONDS - start)) s)")
    return 0
  fi
  summary+=("FAILED   $name ($((SECONDS - start)) s)")
  failures=$((failures + 1))
  return 1
}

# The cases a tree's last test run failed, and the case each crashed shard was running when it
# died (a crash leaves no result file behind, only the case it had started).
failed_cases() {
  awk '
    /^[0-9]+\/[0-9]+ Test: / { shard = $3; running = "" }
    /^\[ RUN      \] /       { running = $4 }
    /^\[       OK \] /       { running = "" }
    /^\[  FAILED  \] [^ ]+( \(|$)/ { if (!seen[$4]++) print "           " $4; running = "" }
    /^<end of output>/       { if (running != "" && !seen[running]++) print "           " running " (crashed, in " shard ")"; running = "" }
  ' "$1/Testing/Temporary/LastTest.log" 2>/dev/null
}

run_tests() {
  local dir=$1
  rm -rf "$dir/test-results"
  # The limit catches a shard that hangs; it is set for a shared machine, where a shard takes three
  # to four times as long as on idle cores.
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 1800)
}

test_tree() {
  local label=$1 dir=$2; shift 2
  if ! stage "$label build" "$root/scripts/build.sh" "$dir" "$@"; then
    summary+=("skipped  $label tests (the build failed)")
    failures=$((failures + 1))
    return
  fi
  if ! stage "$label tests" run_tests "$dir"; then
    local cases
    cases=$(failed_cases "$dir")
    [ -n "$cases" ] && summary+=("$cases")
  fi
}

began=$SECONDS
test_tree release "$release_tree" "${release_options[@]}"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
test_tree sanitizer "$sanitize_tree" "${sanitize_options[@]}"
unset ASAN_OPTIONS UBSAN_OPTIONS
stage "fuzz regression run" "$root/scripts/fuzz.sh"
# The programs' own functions that nothing in them references (tree of its own, build/unreached).
stage "unreached functions" "$root/scripts/unreached.py"

echo
echo "== summary ($(( (SECONDS - began) / 60 )) min $(( (SECONDS - began) % 60 )) s)"
printf '%s\n' "${summary[@]}"
[ "$failures" -eq 0 ]
