#!/usr/bin/env bash
# info.sh -- `lumo info`: the one-line default, the YAML of -v, the JSON, and hostile files
# Usage: info.sh LUMO_BINARY DATA_DIR
. "$(dirname "$0")/common.bash" "$@"
# Debian's Python reads the YAML and JSON (python3-yaml, installed by scripts/test.sh).
py=/usr/bin/python3
[ -x "$py" ] || py=python3
cd "$work" || exit 1

# Hostile and odd files, each a few dozen bytes, built chunk by chunk.
"$py" - <<'EOF' || { echo "FAIL: cannot build the fixtures"; exit 1; }
import struct, zlib
def chunk(t, d, crc_xor=0):
    return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) ^ crc_xor)
sig = b'\x89PNG\r\n\x1a\n'
ihdr = chunk(b'IHDR', struct.pack('>IIBBBBB', 2, 2, 8, 0, 0, 0, 0))
pixels = zlib.compress(b'\0\1\2\0\3\4')
idat, iend = chunk(b'IDAT', pixels), chunk(b'IEND', b'')
def png(name, *middle, tail=b''):
    open(name, 'wb').write(sig + ihdr + b''.join(middle) + idat + iend + tail)
# Terminal controls, a forged line and Latin-1 in a tEXt keyword and text.
png('esc.png', chunk(b'tEXt', b'Comment\xe9\0hi\x1b[2J\nfile: forged\n\xe9t\xe9 \x9b31m\x7f'))
# A NUL and controls in chunk types (the library stops at the first).
png('nul.png', chunk(b'ab\0d', b'xyz'))
png('csi.png', chunk(b'\x1b[2J', b''), chunk(b'a\x9bc\n', b''))
# Gamma and chromaticities: only what the file holds.
png('srgb.png', chunk(b'sRGB', b'\0'))
chrm = struct.pack('>8I', 31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000)
png('srgbgama.png', chunk(b'gAMA', struct.pack('>I', 45000)), chunk(b'cHRM', chrm), chunk(b'sRGB', b'\1'))
# 52 IDAT chunks in a row, one of them with a bad CRC in the second file.
z = zlib.compress(b'\0' * (64 * 65), 9)
parts = [z[i * len(z) // 52:(i + 1) * len(z) // 52] for i in range(52)]
hdr64 = chunk(b'IHDR', struct.pack('>IIBBBBB', 64, 64, 8, 0, 0, 0, 0))
for name, bad in (('runs.png', -1), ('runbad.png', 7)):
    body = b''.join(chunk(b'IDAT', p, 1 if i == bad else 0) for i, p in enumerate(parts))
    open(name, 'wb').write(sig + hdr64 + chunk(b'tEXt', b'a\0b') + body + iend)
png('trailing.png', tail=b'junk')
open('truncated.png', 'wb').write((sig + ihdr + idat)[:-3])
open('notpng.png', 'wb').write(b'GIF89a' + b'\0' * 40)
EOF
hostile=(esc.png nul.png csi.png srgb.png srgbgama.png runs.png runbad.png trailing.png truncated.png notpng.png)
suite=(basn0g01.png basi3p08.png ct1n0g04.png ctzn0g04.png cs3n2c16.png ccwn2c08.png tbrn2c08.png exif2c08.png)

# Output a terminal can show as it is: UTF-8, no control but the newline.
terminal_safe() {  # file
  "$py" -c '
import sys, unicodedata
t = open(sys.argv[1], "rb").read().decode("utf-8")
bad = [c for c in t if c != "\n" and unicodedata.category(c) in ("Cc", "Cf", "Zl", "Zp")]
sys.exit(1 if bad else 0)' "$1"
}

# The default: one line per file, pngcheck-like, OK or the error.
"$lumo" info "${hostile[@]}" >line.txt 2>&1
[ $? -eq 1 ] || fail "info exit status with broken files is not 1"
[ "$(wc -l <line.txt)" -eq ${#hostile[@]} ] || fail "default is not one line per file: $(cat -v line.txt)"
terminal_safe line.txt || fail "default output holds raw controls: $(cat -v line.txt)"
"$lumo" info "$data/basn2c08.png" >one.txt || fail "info of a valid file"
want="$data/basn2c08.png: 32x32, 8-bit rgb, non-interlaced, 4 chunks, 145 bytes (4.7% of 3072 raw), OK"
[ "$(cat one.txt)" = "$want" ] || fail "one-line form: $(cat one.txt)"
grep -q '^nul.png: 2x2, .*error: ab\[00\]d: invalid chunk type$' line.txt || fail "NUL in a chunk type cuts the line"
grep -q '^notpng.png: 46 bytes, error: ' line.txt || fail "a non-PNG: $(grep notpng line.txt)"
grep -q '^truncated.png: .*error: ' line.txt || fail "a truncated file is not an error"
grep -q '^runs.png: 64x64, 8-bit gray, non-interlaced, 55 chunks, .*, OK$' line.txt || fail "chunk count of runs.png"
grep -q '^trailing.png: .*OK, 1 warning$' line.txt || fail "bytes after IEND not counted as a warning"

# -v: valid YAML, one document per file, that gives back the file's text exactly.
"$lumo" info -v "${suite[@]/#/$data/}" "${hostile[@]}" >all.yaml 2>&1
terminal_safe all.yaml || fail "-v output holds raw controls"
"$py" - "${suite[@]/#/$data/}" "${hostile[@]}" <<'EOF' || fail "-v output is not the YAML expected"
import sys, yaml
docs = list(yaml.safe_load_all(open('all.yaml', encoding='utf-8')))
names = sys.argv[1:]
assert [d['file'] for d in docs] == names, [d['file'] for d in docs]
by = {n.rsplit('/', 1)[-1]: d for n, d in zip(names, docs)}
t = by['esc.png']['metadata']['text'][0]
assert t['key'] == 'Comment\u00e9' and t['text'] == 'hi\x1b[2J\nfile: forged\n\u00e9t\u00e9 \x9b31m\x7f', t
assert [c['type'] for c in by['nul.png']['chunks']] == ['IHDR', 'ab\0d', 'IDAT', 'IEND']
assert by['nul.png']['error'] == 'ab[00]d: invalid chunk type'
assert by['basn0g01.png']['header'] == {'width': 32, 'height': 32, 'bit_depth': 1,
    'color_type': 'gray', 'interlaced': False}, by['basn0g01.png']['header']
assert by['basi3p08.png']['header']['interlaced'] is True
assert [t['chunk'] for t in by['ctzn0g04.png']['metadata']['text']] == ['tEXt'] * 2 + ['zTXt'] * 4
assert by['ct1n0g04.png']['metadata']['gamma'] == 1.0
# No gamma or chromaticities that only sRGB implies; those in the file as they are.
assert 'gamma' not in by['srgb.png']['metadata'] and 'chromaticities' not in by['srgb.png']['metadata']
assert by['srgb.png']['metadata']['srgb_intent'] == 'perceptual'
m = by['srgbgama.png']['metadata']
assert m['gamma'] == 0.45 and m['chromaticities']['white'] == [0.3127, 0.329], m
# A run of IDAT is one entry with its count and total; a bad CRC in it is counted.
run = [c for c in by['runs.png']['chunks'] if c['type'] == 'IDAT']
size = sum(c['length'] for c in by['runs.png']['chunks'])
assert len(run) == 1 and run[0]['count'] == 52 and run[0]['crc'] == 'ok', run
assert by['runs.png']['chunk_count'] == 55 and len(by['runs.png']['chunks']) == 4
assert by['runs.png']['file_size'] == 8 + 12 * 55 + size
bad = [c for c in by['runbad.png']['chunks'] if c['type'] == 'IDAT'][0]
assert bad['crc'] == 'bad' and bad['bad_crcs'] == 1, bad
assert by['truncated.png']['chunks'][-1] == {'type': 'IDAT', 'length': 14, 'crc': 'truncated'}
assert by['trailing.png']['bytes_after_iend'] == 4
assert 'chunks' not in by['notpng.png'] and 'error' in by['notpng.png']
EOF
# -v and --json tell the same; only -v clips long texts, and says so.
"$lumo" info --json "${suite[@]/#/$data/}" "${hostile[@]}" >same.json 2>&1
"$py" -c 'import json, yaml, sys
sys.exit(list(yaml.safe_load_all(open("all.yaml", encoding="utf-8"))) != json.load(open("same.json", encoding="utf-8")))' ||
  fail "-v and --json disagree"
printf 'P5\n1 1\n255\n\000' >dot.pgm
"$lumo" encode dot.pgm -o long.png --text "Comment=$(printf 'x%.0s' {1..3000})" || fail "encode a long text"
"$lumo" info -v long.png | grep -q 'text: x\{1000\}$' && "$lumo" info -v long.png | grep -q 'clipped: true' ||
  fail "-v does not clip a long text"
"$lumo" info --json long.png | grep -q '"text": "x\{3000\}"' || fail "--json clips a long text"
lines=$("$lumo" info -v "$data/basn2c08.png" | wc -l)
[ "$lines" -lt 20 ] || fail "-v of a four-chunk file takes $lines lines"

# JSON: UTF-8 file names as they are; a name that is not UTF-8 given back by file_hex.
cp "$data/basn0g01.png" "$(printf 'gr\303\274n.png')"
cp "$data/basn0g01.png" "$(printf 'bad\374\033[31m.png')"
cp "$data/basn0g01.png" "$(printf 'x\342\200\256gnp.exe')"
"$lumo" info --json gr*.png bad*.png x*.exe esc.png csi.png >all.json
[ $? -eq 1 ] || fail "info --json exit status with a broken file is not 1"
terminal_safe all.json || fail "JSON output holds raw controls"
"$py" - <<'EOF' || fail "JSON output is not the JSON expected"
import json, os
docs = json.load(open('all.json', encoding='utf-8'))
names = sorted(os.listdir(b'.'))
assert docs[0]['file'] == 'gr\u00fcn.png' and 'file_hex' not in docs[0], docs[0]['file']
assert bytes.fromhex(docs[1]['file_hex']) == b'bad\xfc\x1b[31m.png', docs[1]
assert docs[1]['file'] == 'bad\\xfc\x1b[31m.png', docs[1]['file']
assert docs[2]['file'] == 'x\u202egnp.exe'
assert docs[3]['metadata']['text'][0]['text'].startswith('hi\x1b[2J\nfile: forged\n\u00e9t\u00e9')
assert [c['type'] for c in docs[4]['chunks']][1:3] == ['\x1b[2J', 'a\x9bc\n']
assert all(d['header']['width'] in (2, 32) for d in docs)
EOF
grep -q '"file": "gr.*n.png"' all.json && ! grep -q 'Ã' all.json || fail "UTF-8 name encoded twice"

finish
