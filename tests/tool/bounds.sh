#!/usr/bin/env bash
# bounds.sh -- every subcommand on forged worst cases ends within a memory cap and a time limit
# Usage: bounds.sh LUMO_BINARY DATA_DIR
. "$(dirname "$0")/common.bash" "$@"
cd "$work" || exit 1

# Each forged case claims 1,000,000 x 1,000,000 pixels and delivers a few rows: a
# raster sized by the header, or by the image rows a delivered pass row
# stands for, is gigabytes; the pixels actually delivered are at most 80 MB.
"${py:-python3}" - <<'PY'
import struct, zlib
def chunk(t, d): return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d))
def head(interlace): return b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 1000000, 1000000, 8, 0, 0, 0, interlace))
def zeros(width, rows):  # rows of zeros, one gray byte a pixel
    z = zlib.compressobj(9)
    return chunk(b'IDAT', b''.join(z.compress(b'\0' * (1 + width)) for _ in range(rows)) + z.flush(zlib.Z_SYNC_FLUSH))
end = chunk(b'IEND', b'')
# 100 rows of the first pass (125,000 pixels each, eight image rows apart): 12 KB.
open('interlaced.png', 'wb').write(head(1) + zeros(125000, 100) + end)
# 20 full rows.
open('plain.png', 'wb').write(head(0) + zeros(1000000, 20) + end)
# A few rows, then 300,000 empty IDATs.
open('empty-idats.png', 'wb').write(head(1) + zeros(125000, 4) + chunk(b'IDAT', b'') * 300000 + end)
# 300,000 small chunks, text and private, before a few rows.
small = b''.join(chunk(b'tEXt', b'k%d\0v' % i) + chunk(b'prIv', b'x') for i in range(150000))
open('small-chunks.png', 'wb').write(head(1) + small + zeros(125000, 4) + end)
# A 16 x 16 interlaced image short of its very last pass row: reading in
# file order must still count every row of every pass.
rows = []
for xs, dx, ys, dy in [(0, 8, 0, 8), (4, 8, 0, 8), (0, 4, 4, 8), (2, 4, 0, 4), (0, 2, 2, 4), (1, 2, 0, 2), (0, 1, 1, 2)]:
    rows += [b'\0' + b'\x80' * ((16 - xs + dx - 1) // dx)] * ((16 - ys + dy - 1) // dy)
open('short-pass.png', 'wb').write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 16, 16, 8, 0, 0, 0, 1))
    + chunk(b'IDAT', zlib.compress(b''.join(rows[:-1]))) + end)
PY
# A Netpbm header as forged, for encode: four bytes of a 1 TB image.
printf 'P5\n1000000 1000000\n255\n\0\0\0\0' >forged.pgm

# The cap is 200 MB of address space; a sanitizer's shadow memory needs more.
capped() { if ldd "$lumo" | grep -q libasan; then "$@"; else (ulimit -v 200000; "$@"); fi; }
runs=(
  "info|"
  "check|"
  "decode|-o out.pnm"
  "decode|--rgba8 -o out.pam"
  "decode|--rgba16 -o out.pam"
  "decode|--strip16 --gray -o out.pgm"
  "recompress|-o out.png"
  "recompress|--force -o out.png"
  "montage|-o sheet.png"
)
for file in interlaced.png plain.png empty-idats.png small-chunks.png short-pass.png; do
  for entry in "${runs[@]}"; do
    sub=${entry%%|*} opts=${entry#*|}
    # shellcheck disable=SC2086 # the options are words
    capped timeout 60 "$lumo" "$sub" "$file" $opts >out.txt 2>err.txt
    status=$?
    what="$sub $opts $file"
    [ "$status" -eq 1 ] || fail "$what: status $status, want 1: $(tail -n 2 err.txt)"
    grep -qF "Not enough image data" out.txt err.txt || fail "$what: no 'Not enough image data': $(cat out.txt err.txt | tail -n 2)"
    grep -qi "out of memory\|bad_alloc\|terminate\|Abort" out.txt err.txt && fail "$what: ran out of memory"
  done
done

capped timeout 60 "$lumo" encode forged.pgm -o out.png >out.txt 2>err.txt
[ $? -eq 1 ] && grep -qxF "forged.pgm: error: Netpbm file is truncated (row 1 is incomplete)" err.txt ||
  fail "encode of a forged Netpbm size: $(cat err.txt)"

finish
