#!/usr/bin/env bash
# modern.sh -- international text, Exif, XMP and the HDR colour chunks in `lumo encode`, `info` and `recompress`
# Usage: modern.sh LUMO_BINARY DATA_DIR
. "$(dirname "$0")/common.bash" "$@"
py=/usr/bin/python3
[ -x "$py" ] || py=python3
cd "$work" || exit 1

printf 'P3\n2 2\n255\n255 0 0  0 255 0\n0 0 255  9 9 9\n' >in.ppm
"$py" - <<'EOF' || { echo "FAIL: cannot build the fixtures"; exit 1; }
import struct
# A little-endian Exif profile: IFD0 with two entries, then a profile whose
# IFD0 offset points past its end, and one in a JPEG APP1 wrapper.
ifd = struct.pack('<H', 2) + struct.pack('<HHII', 0x0112, 3, 1, 1) + \
    struct.pack('<HHII', 0x010f, 2, 4, 0x6f6b6f6b) + struct.pack('<I', 0)
open('le.exif', 'wb').write(b'II*\0' + struct.pack('<I', 8) + ifd)
open('far.exif', 'wb').write(b'MM\0*' + struct.pack('>I', 0xfffffff0) + b'\0' * 8)
open('app1.exif', 'wb').write(b'Exif\0\0' + b'II*\0' + struct.pack('<I', 8) + ifd)
open('gif.exif', 'wb').write(b'GIF89a' + b'\0' * 10)
open('pkt.xmp', 'w', encoding='utf-8').write(
    '<?xpacket begin="\ufeff"?><x:xmpmeta xmlns:x="adobe:ns:meta/"><dc:creator>J\u00fcrgen '
    '\u6771\u4eac</dc:creator>' + ' ' * 500 + '</x:xmpmeta><?xpacket end="w"?>')
EOF

# The chunks of a PNG as (type, data) in order.
cat >chunks.py <<'EOF'
import struct, sys, zlib
def chunks(path):
    d = open(path, 'rb').read()
    p, out = 8, []
    while p < len(d):
        n, = struct.unpack('>I', d[p:p + 4])
        out.append((d[p + 4:p + 8].decode('latin-1'), d[p + 8:p + 8 + n]))
        p += 12 + n
    return out
def itxt(data):
    key, rest = data.split(b'\0', 1)
    flag, method, rest = rest[0], rest[1], rest[2:]
    lang, rest = rest.split(b'\0', 1)
    translated, text = rest.split(b'\0', 1)
    if flag:
        text = zlib.decompress(text)
    return key.decode('latin-1'), flag, lang.decode(), translated.decode(), text.decode('utf-8')
EOF

# encode --text: Latin-1 as tEXt (zTXt when long), anything else as iTXt;
# --cicp, --exif and --xmp as their chunks, before PLTE and the image data.
long_latin1=$(printf 'caf\xc3\xa9 %.0s' $(seq 60))
long_intl=$(printf '\xe6\x9d\xb1\xe4\xba\xac %.0s' $(seq 60))
"$lumo" encode in.ppm -o t.png --exact-layout --text "Author=Jürgen" --text "Title=東京" \
  --text "Long=$long_latin1" --text "Longer=$long_intl" --cicp 9,16,0,1 --exif le.exif \
  --xmp pkt.xmp || fail "encode with the new options"
"$py" - "$long_latin1" "$long_intl" <<'EOF' || fail "encode wrote the chunks wrong"
import sys
sys.path.insert(0, '.')
from chunks import chunks, itxt
c = chunks('t.png')
types = [t for t, _ in c]
assert types == ['IHDR', 'cICP', 'eXIf', 'tEXt', 'iTXt', 'zTXt', 'iTXt', 'iTXt', 'IDAT', 'IEND'], types
d = dict((t, v) for t, v in c if t in ('cICP', 'eXIf', 'tEXt'))
assert d['cICP'] == bytes([9, 16, 0, 1])
assert d['eXIf'] == open('le.exif', 'rb').read()
assert d['tEXt'] == 'Author\0Jürgen'.encode('latin-1'), d['tEXt']
it = [itxt(v) for t, v in c if t == 'iTXt']
assert it[0] == ('Title', 0, '', '', '東京'), it[0]
assert it[1][:2] == ('Longer', 1) and it[1][4] == sys.argv[2], it[1][:4]
xmp = open('pkt.xmp', encoding='utf-8').read()
assert it[2] == ('XML:com.adobe.xmp', 0, '', '', xmp), it[2][:4]
EOF
# pngcheck knows eXIf and iTXt (not cICP): a file without --cicp passes.
"$lumo" encode in.ppm -o v.png --text "Title=東京" --exif app1.exif --xmp pkt.xmp || fail "encode"
pngcheck -q v.png >/dev/null || fail "pngcheck refuses eXIf and iTXt we wrote: $(pngcheck v.png)"
"$py" -c "
import sys; sys.path.insert(0, '.')
from chunks import chunks
e = [v for t, v in chunks('v.png') if t == 'eXIf'][0]
assert e == open('le.exif', 'rb').read()[:len(e)] and e[:4] == b'II*\0', e[:8]" ||
  fail "the APP1 wrapper stayed on the Exif profile"

# What cannot be a chunk is refused before anything is written.
for bad in "--cicp 9,16,1,1" "--cicp 9,16,0,2" "--cicp 9,16,0" "--cicp 9,16,0,1,0" "--cicp a,b,c,d" \
  "--cicp 256,1,0,0" "--exif gif.exif" "--exif missing.exif" "--text Ключ=value"; do
  # shellcheck disable=SC2086
  "$lumo" encode in.ppm -o bad.png $bad 2>err.txt
  [ $? -eq 2 ] || fail "encode $bad: not a usage error"
  [ -e bad.png ] && fail "encode $bad wrote a file"
  [ -s err.txt ] || fail "encode $bad said nothing"
done

# info: every chunk decoded, in YAML (-v) and JSON alike.
cp "$top/modern/hdr-cicp-mdcv-clli.png" hdr.png
"$lumo" encode in.ppm -o far.png --exif far.exif || fail "encode far.exif"
files=(t.png hdr.png far.png "$top/pngsuite/ctjn0g04.png" "$top/pngsuite/exif2c08.png")
"$lumo" info -v "${files[@]}" >all.yaml || fail "info -v"
"$lumo" info --json "${files[@]}" >all.json || fail "info --json"
grep -q 'description: "BT.2100 primaries, PQ transfer, full range"' all.yaml ||
  fail "cICP is not named in the YAML"
"$py" - <<'EOF' || fail "info does not describe the new chunks"
import json, yaml
docs = list(yaml.safe_load_all(open('all.yaml', encoding='utf-8')))
assert docs == json.load(open('all.json', encoding='utf-8')), 'YAML and JSON differ'
t, hdr, far, ctj, exif = (d['metadata'] for d in docs)
assert t['cicp'] == {'description': 'BT.2100 primaries, PQ transfer, full range',
    'colour_primaries': 9, 'transfer_function': 16, 'matrix_coefficients': 0,
    'full_range': True}, t['cicp']
assert t['exif'] == {'bytes': 38, 'byte_order': 'little-endian', 'ifd0_entries': 2}, t['exif']
assert [e['chunk'] for e in t['text']] == ['tEXt', 'iTXt', 'zTXt', 'iTXt', 'iTXt']
assert t['text'][0] == {'key': 'Author', 'chunk': 'tEXt', 'text': 'Jürgen'}, t['text'][0]
assert t['text'][1] == {'key': 'Title', 'chunk': 'iTXt', 'text': '東京'}, t['text'][1]
assert t['text'][3]['compressed'] is True
x = t['text'][4]
assert x['key'] == 'XML:com.adobe.xmp' and x['xmp']['bytes'] == len(
    open('pkt.xmp', 'rb').read()) and x['xmp']['start'].startswith('<?xpacket'), x
assert 'text' not in x and len(x['xmp']['start'].encode()) <= 60
m = hdr['mastering_display']
assert m['red'] == [0.708, 0.292] and m['white'] == [0.3127, 0.329], m
assert m['max_luminance_cd_m2'] == 1000 and m['min_luminance_cd_m2'] == 0.005, m
assert hdr['content_light_level'] == {'max_cll_cd_m2': 1000, 'max_fall_cd_m2': 400}
assert hdr['exif']['byte_order'] == 'big-endian' and hdr['exif']['ifd0_entries'] == 1
# An IFD0 offset past the profile is said, not followed.
assert far['exif'] == {'bytes': 16, 'byte_order': 'big-endian', 'ifd0': 'outside the profile'}
assert [(e['language'], e['key']) for e in ctj['text']][:2] == [('ja', 'Title'), ('ja', 'Author')]
assert ctj['text'][0]['translated_key'] == 'タイトル' and ctj['text'][0]['text'] == 'PngSuite'
assert exif['exif']['byte_order'] == 'big-endian' and exif['exif']['ifd0_entries'] > 0
assert all('unknown_chunks' not in d for d in (t, hdr, far, ctj, exif))
EOF

# recompress: every new chunk crosses unchanged, in its place (compressed
# text compared by what it holds: the deflate stream is the writer's own).
for f in t.png hdr.png; do
  "$lumo" recompress --force "$f" -o "re-$f" >/dev/null 2>err.txt || fail "recompress $f: $(cat err.txt)"
  "$py" - "$f" "re-$f" <<'EOF' || fail "recompress $f changed its chunks"
import sys
sys.path.insert(0, '.')
import zlib
from chunks import chunks, itxt
def content(t, v):
    if t == 'iTXt': return itxt(v)
    if t == 'zTXt':
        key, rest = v.split(b'\0', 1)
        return key, zlib.decompress(rest[1:])
    return v
a, b = ([(t, content(t, v)) for t, v in chunks(p) if t != 'IDAT'] for p in sys.argv[1:])
assert a == b, ([t for t, _ in a], [t for t, _ in b])
EOF
done
# Chunks kept as they are despite a warning lose nothing: check passes them
# and recompress rewrites them without --force; a dropped one is a loss.
"$py" - <<'EOF' || fail "cannot build the kept-as-is fixtures"
import struct, zlib
def chunk(t, d):
    return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d))
head = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 1, 1, 8, 0, 0, 0, 0))
tail = chunk(b'IDAT', zlib.compress(b'\0\x80')) + chunk(b'IEND', b'')
open('kept.png', 'wb').write(head + chunk(b'eXIf', b'Exif\0\0MM\0*') +
                             chunk(b'iTXt', b'K\0\0\0\0\xe2\x82\0\xc3\x28') + tail)
open('lost.png', 'wb').write(head + chunk(b'cICP', bytes([1, 13, 1, 0])) + tail)
EOF
"$lumo" check kept.png >/dev/null 2>&1 || fail "check calls chunks kept as they are a loss"
"$lumo" recompress kept.png -o re-kept.png >/dev/null 2>&1 || fail "recompress refuses kept.png"
"$lumo" check lost.png >/dev/null 2>&1 && fail "check passes a dropped cICP"
finish
