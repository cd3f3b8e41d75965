#!/usr/bin/env bash
# fuzz.sh [--runs N | --time SECONDS] [--grow] [target...]
#
# Builds the fuzz tree (build/fuzz: clang-16, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer; the libraries below the programs) and runs each target, or the
# ones named, on its seed corpus in fuzz/corpus/<target>/. The default, a fixed 4000 runs per
# target, is the regression check the test script runs. --time fuzzes each target for that many
# seconds instead; --grow keeps the new inputs it finds in the tree's corpus. A target's own
# libFuzzer options (such as a -max_len its inputs need) stand in fuzz/options/<target>.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$root/build/fuzz
jobs=${AMBREL_JOBS:-$(nproc)}
limit=(-runs=4000)
grow=0
targets=()
while [ $# -gt 0 ]; do
  case $1 in
    --runs) limit=(-runs="$2"); shift 2 ;;
    --time) limit=(-max_total_time="$2"); shift 2 ;;
    --grow) grow=1; shift ;;
    *) targets+=("$1"); shift ;;
  esac
done

cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-16 \
  -DAMBREL_FUZZ=ON >/dev/null
cmake --build "$dir" -j "$jobs"
if [ ${#targets[@]} -eq 0 ]; then IFS=";" read -r -a targets < "$dir/fuzz/targets.txt" || true; fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# fuzz_one <target>: runs one target, its log and outcome left in the scratch folder.
fuzz_one() {
  local target=$1
  local corpus=$root/fuzz/corpus/$target
  mkdir -p "$corpus" "$work/$target"
  # The first folder receives what the run finds: a scratch one unless the corpus is to grow.
  local folders=("$work/$target" "$corpus")
  [ $grow -eq 1 ] && folders=("$corpus")
  local options=()
  if [ -f "$root/fuzz/options/$target" ]; then read -r -a options < "$root/fuzz/options/$target"; fi
  local start
  start=$(date +%s)
  if ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      "$dir/fuzz/$target" "${limit[@]}" ${options[@]+"${options[@]}"} -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$work/$target-" \
      "${folders[@]}" >"$work/$target.log" 2>&1; then
    echo "ok ($(( $(date +%s) - start )) s)" >"$work/$target.outcome"
  else
    echo "FAILED" >"$work/$target.outcome"
  fi
}

# The targets run side by side, as many at once as there are jobs; each is one process on its
# own inputs, so the outcome is the same as one after another. Outcomes are told in target order.
running=0
for target in "${targets[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  fuzz_one "$target" &
  running=$((running + 1))
done
wait

failed=()
for target in "${targets[@]}"; do
  outcome=$(cat "$work/$target.outcome" 2>/dev/null || echo FAILED)
  echo "fuzz: $target $outcome"
  [ "$outcome" = FAILED ] || continue
  tail -n 60 "$work/$target.log" 2>/dev/null
  for artifact in "$work/$target"-*; do
    [ -e "$artifact" ] || continue
    mkdir -p "$root/build/fuzz-artifacts"
    cp "$artifact" "$root/build/fuzz-artifacts/"
    echo "fuzz: input kept as build/fuzz-artifacts/$(basename "$artifact")"
  done
  failed+=("$target")
done
[ ${#failed[@]} -eq 0 ] || { echo "fuzz: failed: ${failed[*]}"; exit 1; }
