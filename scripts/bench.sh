#!/usr/bin/env bash
# bench.sh -- build the benchmark against other PNG codecs in Release and run it
# Usage: scripts/bench.sh [build-dir] [benchmark arguments...]
#   e.g. scripts/bench.sh build-bench --min-time 0.3 bench/corpus/kodim23.png
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh libisal-dev libdeflate-dev libzopfli-dev libspng-dev libstb-dev liblodepng-dev libcli11-dev
build=${1:-build-bench}
shift || true
cmake -S . -B "$build" -DLUMO_BUILD_BENCH=ON -DLUMO_BUILD_TESTS=OFF -DLUMO_BUILD_TOOLS=ON \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target lumo_bench
# The recompress comparison uses the lumo tool when it can be built.
cmake --build "$build" -j"$(nproc)" --target lumo_tool >/dev/null 2>&1 || true
tool=()
[ -x "$build/tools/lumo" ] && tool=(--lumo-tool "$build/tools/lumo")
exec "$build/bench/lumo_bench" "${tool[@]}" "$@"
