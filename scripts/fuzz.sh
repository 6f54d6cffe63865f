#!/usr/bin/env bash
# fuzz.sh -- build the libFuzzer targets with clang and run each for a while
# Usage: scripts/fuzz.sh [SECONDS-PER-TARGET]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
scripts/deps.sh clang libclang-rt-14-dev libgtest-dev libisal-dev
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DLUMO_BUILD_FUZZ=ON -DLUMO_SANITIZE=ON \
  -DLUMO_BUILD_TESTS=OFF -DLUMO_BUILD_TOOLS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target fuzz_read fuzz_push fuzz_write fuzz_simple fuzz_inflate \
  fuzz_apng
for t in read push write simple inflate apng; do
  corpus=build-fuzz/corpus-$t
  mkdir -p "$corpus"
  if [ $t = inflate ]; then
    # The engines' target takes zlib streams, not PNG files.
    cp -n fuzz/corpus-inflate/*.z "$corpus"/ 2>/dev/null || true
  else
    cp -n tests/data/pngsuite/*.png fuzz/corpus/* "$corpus"/ 2>/dev/null || true
  fi
  echo "== fuzz_$t for ${seconds}s"
  ASAN_OPTIONS=detect_leaks=1 build-fuzz/fuzz/fuzz_$t "$corpus" -max_total_time="$seconds" \
    -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 -artifact_prefix=build-fuzz/crash-$t- 2>&1 |
    grep -E "stat::number_of_executed_units|ERROR|crash-|Done" || true
  if ls build-fuzz/crash-$t-* >/dev/null 2>&1; then
    echo "fuzz_$t found a fault: $(ls build-fuzz/crash-$t-*)"
    exit 1
  fi
done
