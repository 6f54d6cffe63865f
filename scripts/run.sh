#!/usr/bin/env bash
# run.sh -- build liblumo and run its main program
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh libcli11-dev
cmake -S . -B build -DLUMO_BUILD_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)"
if [ -x build/tools/lumo ]; then
  build/tools/lumo "${@:---help}"
else
  build/hello_lumo
fi
