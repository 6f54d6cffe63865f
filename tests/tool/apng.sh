#!/usr/bin/env bash
# apng.sh -- animations in the tool: encode from images, info, check, decode --frames, montage
# Usage: apng.sh LUMO_BINARY DATA_DIR
. "$(dirname "$0")/common.bash" "$@"
py=/usr/bin/python3
[ -x "$py" ] || py=python3
cd "$work" || exit 1

# Three RGBA frames: a 4x3 canvas of red, a 2x2 half-transparent green, a
# 1x1 blue; and the canvases a viewer shows (dispose none, blend source).
"$py" - <<'EOF2' || { echo "FAIL: cannot build the fixtures"; exit 1; }
def pam(name, w, h, px):
    open(name, 'wb').write(b'P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n'
                           % (w, h) + bytes(px * (w * h)))
pam('a.pam', 4, 3, [255, 0, 0, 255])
pam('b.pam', 2, 2, [0, 255, 0, 128])
pam('c.pam', 1, 1, [0, 0, 255, 255])
canvas = [[255, 0, 0, 255] for _ in range(12)]
def put(x0, y0, w, h, px, name):
    for y in range(h):
        for x in range(w):
            canvas[(y0 + y) * 4 + x0 + x] = list(px)
    open(name, 'wb').write(bytes(sum(canvas, [])))
put(0, 0, 4, 3, [255, 0, 0, 255], 'want0.raw')
put(2, 1, 2, 2, [0, 255, 0, 128], 'want1.raw')
put(0, 2, 1, 1, [0, 0, 255, 255], 'want2.raw')
EOF2

# The samples of a PAM file, its header dropped.
samples() { "$py" -c 'import sys; d = open(sys.argv[1], "rb").read(); sys.stdout.buffer.write(d[d.index(b"ENDHDR\n") + 7:])' "$1"; }

# encode: frames, per-frame delays and offsets, plays.
"$lumo" encode a.pam b.pam c.pam -o anim.png --delay 0.5 --delay 1/4 --delay 2 \
  --offset 0,0 --offset 2,1 --offset 0,2 --plays 3 -q || fail "encode of three frames"
if command -v pngcheck >/dev/null; then pngcheck -q anim.png >/dev/null || fail "pngcheck refuses the animation"; fi

# info: the one line, and the animation with every frame in the JSON.
line=$("$lumo" info anim.png)
case "$line" in *"animated, 3 frames,"*OK) ;; *) fail "info line: $line" ;; esac
"$lumo" info --json anim.png > info.json || fail "info --json"
"$py" - <<'EOF2' || fail "info --json describes the animation"
import json
a = json.load(open('info.json'))[0]['animation']
assert (a['frames'], a['plays'], a['first_frame_hidden']) == (3, 3, False), a
got = [(f['width'], f['height'], f['x'], f['y'], f['delay'], f['dispose'], f['blend']) for f in a['frame_list']]
assert got == [(4, 3, 0, 0, 0.5, 'none', 'source'), (2, 2, 2, 1, 0.25, 'none', 'source'),
               (1, 1, 0, 2, 2.0, 'none', 'source')], got
EOF2

# check reads every frame: damage in the last frame's data is found.
"$lumo" check -q anim.png || fail "check refuses a sound animation"
"$py" - <<'EOF2'
d = bytearray(open('anim.png', 'rb').read())
at = d.rindex(b'fdAT')
d[at + 12] ^= 0xff   # inside the last frame's zlib data
open('bad.png', 'wb').write(bytes(d))
EOF2
if "$lumo" check -q bad.png >/dev/null 2>&1; then fail "check passes damage in the last frame"; fi

# decode --frames: one PAM per composed canvas, in order.
"$lumo" decode --frames anim.png -o out.pam -q || fail "decode --frames"
for k in 0 1 2; do
  [ -f "out-000$k.pam" ] || { fail "decode --frames: out-000$k.pam missing"; continue; }
  samples "out-000$k.pam" | cmp -s - "want$k.raw" || fail "decode --frames: canvas $k differs"
done
[ -f out-0003.pam ] && fail "decode --frames: a fourth canvas"
"$lumo" decode --frames --rgba16 anim.png -o deep.pam -q || fail "decode --frames --rgba16"
grep -aq "MAXVAL 65535" deep-0001.pam || fail "decode --frames --rgba16: not 16-bit"
# A still image is one canvas.
"$lumo" encode a.pam -o still.png -q && "$lumo" decode --frames still.png -o s.pam -q &&
  [ -f s-0000.pam ] && [ ! -f s-0001.pam ] || fail "decode --frames of a still image"

# montage: an animation lays out each of its canvases.
out=$("$lumo" montage anim.png still.png -o sheet.png) || fail "montage of an animation"
case "$out" in *"4 images"*) ;; *) fail "montage: $out" ;; esac

# recompress keeps every frame: the same canvases, fewer bytes.
for il in "" --interlace; do
  "$lumo" encode a.pam b.pam c.pam -o loose.png --level 0 $il --delay 0.5 \
    --offset 0,0 --offset 2,1 --offset 0,2 -q || fail "encode --level 0 $il"
  out=$("$lumo" recompress loose.png -o tight.png) || fail "recompress of an animation $il: $out"
  case "$out" in *"3 frames"*) ;; *) fail "recompress $il: $out" ;; esac
  [ "$(stat -c %s tight.png)" -lt "$(stat -c %s loose.png)" ] || fail "recompress $il: not smaller"
  rm -f t-*.pam
  "$lumo" decode --frames tight.png -o t.pam -q || fail "decode of the recompressed animation"
  for k in 0 1 2; do
    samples "t-000$k.pam" | cmp -s - "want$k.raw" || fail "recompress $il: canvas $k differs"
  done
  "$lumo" info tight.png | grep -q "animated, 3 frames" || fail "recompress $il: not animated"
done

# encode refuses what cannot be an animation, saying why.
"$lumo" encode a.pam b.pam -o x.png --delay 1 --delay 2 --delay 3 2>/dev/null
[ $? -eq 2 ] || fail "encode takes three delays for two frames"
msg=$("$lumo" encode a.pam b.pam -o x.png --offset 0,0 --offset 3,0 2>&1)
case "$msg" in *"Animation frame lies outside the canvas"*) ;; *) fail "offset outside: $msg" ;; esac
msg=$("$lumo" encode a.pam b.pam -o x.png --delay 1/0 2>&1)
case "$msg" in *"delay must be"*) ;; *) fail "bad delay: $msg" ;; esac
finish
