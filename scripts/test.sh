#!/usr/bin/env bash
# test.sh -- build liblumo and run the whole test suite
# Usage: scripts/test.sh [build-dir] [extra cmake arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh libisal-dev libdeflate-dev libzopfli-dev libgtest-dev libspng-dev pngcheck libcli11-dev \
  nlohmann-json3-dev libyaml-cpp-dev python3-yaml
# The animation tests' independent decoder (they skip it when it is missing).
scripts/deps.sh ffmpeg
build=${1:-build}
shift || true
cmake -S . -B "$build" -DLUMO_BUILD_TESTS=ON "$@" >/dev/null
cmake --build "$build" -j"$(nproc)"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
