#!/usr/bin/env bash
# Installs what building and testing Ambrel needs on Debian. Safe to run again: it only
# reaches the package registry when something is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache mold python3
  nlohmann-json3-dev libsimdjson-dev libicu-dev libboost-dev libplist-dev libpng-dev
  libcairo2-dev libpango1.0-dev fonts-dejavu-core libcurl4-openssl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang-16 libclang-rt-16-dev
)

# One query for all of them: a run with nothing to install should cost next to nothing.
installed=$'\n'$(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null |
  sed -n 's/ install ok installed$//p' || true)$'\n'
missing=()
for p in "${packages[@]}"; do
  [[ $installed == *$'\n'"$p"$'\n'* ]] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
echo "setup: installing ${missing[*]}"
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
