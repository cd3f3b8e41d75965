#!/usr/bin/env bash
# Builds Ambrel and its helper programs (nothing else) and runs its demo on the simulated desktop:
# pictures and the log go to build/demo, afresh on every run. Extra arguments go to the program.
set -euo pipefail
source "$(dirname "$0")/common.sh"
"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$release_tree" "${release_options[@]}" -- "${program_targets[@]}"
program="$release_tree/Ambrel.app/Contents/MacOS/Ambrel"
# A request for the program's help or version, or its gallery, plays no demo, so the last demo's pictures stay.
for argument in "$@"; do
  case $argument in
    --help|-h|--version|--gallery) exec "$program" "$@" ;;
  esac
done
demo=$root/build/demo
rm -rf "$demo"
exec "$program" --demo "$demo" "$@"
