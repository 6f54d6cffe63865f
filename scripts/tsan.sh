#!/usr/bin/env bash
# tsan.sh -- the many-threads test of the simple interface under ThreadSanitizer
# Usage: scripts/tsan.sh [build-dir]
# Only that test is built: the library and it, instrumented; a reported race fails.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-tsan}
flags="-fsanitize=thread -fno-omit-frame-pointer"
cmake -S . -B "$build" -DLUMO_BUILD_TESTS=ON -DLUMO_BUILD_TOOLS=OFF -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread \
  -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread >/dev/null
cmake --build "$build" -j4 --target test_simple_threads
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" "$build/tests/test_simple_threads"
