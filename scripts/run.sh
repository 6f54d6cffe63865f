#!/usr/bin/env bash
# run.sh -- build liblumo and its tool, then show the tool at work on the samples
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh libisal-dev libcli11-dev
cmake -S . -B build -DLUMO_BUILD_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)"
lumo=build/tools/lumo
if [ ! -x "$lumo" ]; then
  build/hello_lumo
  exit 0
fi
echo "== lumo check samples/ (the x*.png samples are corrupt on purpose)"
"$lumo" check samples/*.png || true
echo
echo "== lumo info samples/photo.png"
"$lumo" info samples/photo.png
echo "== lumo recompress samples/photo.png"
"$lumo" recompress samples/photo.png -o build/photo-recompressed.png
echo
echo "== lumo montage of the PngSuite"
"$lumo" montage $(ls tests/data/pngsuite/*.png | grep -v '/x') -o build/pngsuite-montage.png --columns 16 --cell 48
echo "montage written to $(pwd)/build/pngsuite-montage.png"
