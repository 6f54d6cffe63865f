#!/usr/bin/env bash
# bench.sh -- build the benchmark against other PNG codecs in Release and run it
# Usage: scripts/bench.sh [build-dir] [benchmark arguments...]
#   (the library's zlib build, timed beside the default one, goes to build-dir-zlib)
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
# The same library with zlib under the image data, shared, timed beside the
# default build in the same run (the benchmark loads it apart from its own
# copy, and says so when it cannot).
zlib_build=${build%/}-zlib
{ cmake -S . -B "$zlib_build" -DLUMO_INFLATE=zlib -DLUMO_BUILD_TESTS=OFF -DLUMO_BUILD_TOOLS=OFF \
    -DCMAKE_BUILD_TYPE=Release >/dev/null &&
    cmake --build "$zlib_build" -j"$(nproc)" --target lumo; } ||
  echo "bench.sh: the zlib build failed; the benchmark runs without it" >&2
exec "$build/bench/lumo_bench" "${tool[@]}" --lumo-zlib "$zlib_build/liblumo.so" "$@"
