# What run.sh and test.sh share (sourced, not run): the repository root, the job count, and the
# release tree with the one set of options both build it with, so that each reuses what the other
# built.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=${AMBREL_JOBS:-$(nproc)}
release_tree="$root/build/release"
release_options=(-DAMBREL_WERROR=ON -DAMBREL_BENCH=OFF)
# bench.sh adds the benchmark programs to the release tree; the next build with the options above
# only drops them again (the flags are the same, so nothing is compiled twice).
bench_options=(-DAMBREL_WERROR=ON -DAMBREL_BENCH=ON)
sanitize_tree="$root/build/sanitize"
sanitize_options=(-DAMBREL_WERROR=ON -DAMBREL_SANITIZE=ON)
# The program and the helper programs it starts: all that run.sh needs.
program_targets=(Ambrel AmbrelItems-Hidden AmbrelItems-AlwaysHidden)
