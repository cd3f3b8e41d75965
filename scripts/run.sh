#!/usr/bin/env bash
# Builds Ambrel and runs it on the simulated desktop. Extra arguments go to the program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$root/build/release"
exec "$root/build/release/Ambrel.app/Contents/MacOS/Ambrel" "$@"
