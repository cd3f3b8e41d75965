#!/usr/bin/env bash
# build.sh <dir> [cmake options...] [-- targets...]: builds the targets (everything when none is
# named) in <dir>. CMake runs only when <dir> has no build files yet or was configured with other
# options; after that Ninja re-runs it by itself when a CMakeLists.txt or a source folder's list
# of files changed, so a build with nothing new does nothing.
set -euo pipefail
source "$(dirname "$0")/common.sh"
dir=$1; shift
options=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do options+=("$1"); shift; done
[ $# -gt 0 ] && shift
targets=("$@")

stamp="$dir/.ambrel-options"
wanted="${options[*]}"
if [ ! -f "$dir/build.ninja" ] || [ "$(cat "$stamp" 2>/dev/null)" != "$wanted" ]; then
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${options[@]}" >/dev/null
  printf '%s' "$wanted" > "$stamp"
fi
if [ ${#targets[@]} -gt 0 ]; then
  cmake --build "$dir" -j "$jobs" --target "${targets[@]}"
else
  cmake --build "$dir" -j "$jobs"
fi
