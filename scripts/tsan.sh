#!/usr/bin/env bash
# tsan.sh -- the threaded tests under ThreadSanitizer: many callers at once, and the parallel encode
# Usage: scripts/tsan.sh [build-dir]
# Only those tests are built, with the library, instrumented; a reported race fails.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-tsan}
cmake -S . -B "$build" -DLUMO_BUILD_TESTS=ON -DLUMO_BUILD_TOOLS=OFF -DLUMO_TSAN=ON \
  -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$build" -j"$(nproc)" --target test_simple_threads test_presets
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
"$build/tests/test_simple_threads"
# The strips' threads, their shared job record and the joined result.
"$build/tests/test_presets" --gtest_filter='Presets.Strips*'
