#!/usr/bin/env bash
# bench.sh [name...] [-- benchmark options...]: builds the benchmark programs of bench/ in the
# release tree (the only tree that builds them, and only on request) and runs each, or the ones
# named (e.g. `RevealBench`), printing their figures. Options after -- go to every program, e.g.
# `-- --benchmark_filter=Cover --benchmark_repetitions=5`.
set -euo pipefail
source "$(dirname "$0")/common.sh"
names=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do names+=("$1"); shift; done
[ $# -gt 0 ] && shift
"$root/scripts/setup.sh"
if [ ${#names[@]} -eq 0 ]; then
  for source in "$root"/bench/*.cpp; do names+=("$(basename "$source" .cpp)"); done
fi
targets=()
for name in "${names[@]}"; do targets+=("bench_$name"); done
"$root/scripts/build.sh" "$release_tree" "${bench_options[@]}" -- "${targets[@]}"
for name in "${names[@]}"; do
  echo "== $name"
  "$release_tree/bench/bench_$name" "$@"
done
