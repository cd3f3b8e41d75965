#!/usr/bin/env bash
# Builds Ambrel and runs its demo on the simulated desktop: pictures and the log go to
# build/demo, afresh on every run. Extra arguments go to the program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$root/build/release"
demo=$root/build/demo
rm -rf "$demo"
exec "$root/build/release/Ambrel.app/Contents/MacOS/Ambrel" --demo "$demo" "$@"
