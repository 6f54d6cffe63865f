#!/usr/bin/env bash
# basics.sh -- the lumo tool as a user runs it, on PngSuite samples
# Usage: basics.sh LUMO_BINARY DATA_DIR
. "$(dirname "$0")/common.bash" "$@"

valid=(basn0g01.png basn0g16.png basn2c08.png basn3p04.png basn4a16.png basn6a08.png
       basi0g04.png basi3p08.png tbrn2c08.png cs3n2c16.png ct1n0g04.png)

# Every subcommand answers --help.
for sub in info check decode encode recompress montage; do
  "$lumo" "$sub" --help >/dev/null || fail "$sub --help"
done
"$lumo" nosuch >/dev/null 2>&1 && fail "unknown subcommand accepted"

# info: header, chunks and metadata; JSON for scripts.
out=$("$lumo" info -v "$data/ct1n0g04.png") || fail "info exit status"
for want in "width: 32" "type: tEXt" "crc: ok" "key: Title"; do
  grep -q "$want" <<<"$out" || fail "info lacks '$want'"
done
"$lumo" info --json "$data/basn3p04.png" | grep -q '"palette_entries": 15' || fail "info --json palette"
"$lumo" info "$data/xcrn0g04.png" >/dev/null 2>&1 && fail "info of a corrupt file exits 0"

# check: exit status says whether every file was valid.
"$lumo" check "${valid[@]/#/$data/}" >"$work/check.txt" || fail "check of valid files"
grep -q "11 valid, 0 invalid" "$work/check.txt" || fail "check summary: $(tail -1 "$work/check.txt")"
"$lumo" check "$data/basn0g01.png" "$data/xcrn0g04.png" >"$work/check2.txt" && fail "check of a corrupt file exits 0"
grep -q "xcrn0g04.png: error" "$work/check2.txt" || fail "check does not name the corrupt file"

# decode then encode reproduces the samples exactly: with the input's own
# layout byte for byte, and in the smallest layout sample for sample.
same_pixels() {  # two PNGs decode to the same 16-bit RGBA samples
  "$lumo" decode --rgba16 "$1" -o "$work/s1.pam" && "$lumo" decode --rgba16 "$2" -o "$work/s2.pam" &&
    cmp -s "$work/s1.pam" "$work/s2.pam"
}
for f in "${valid[@]}"; do
  "$lumo" decode "$data/$f" -o "$work/a.pam" || { fail "decode $f"; continue; }
  "$lumo" encode --exact-layout "$work/a.pam" -o "$work/b.png" || { fail "encode $f"; continue; }
  "$lumo" decode "$work/b.png" -o "$work/b.pam" || { fail "decode again $f"; continue; }
  cmp -s "$work/a.pam" "$work/b.pam" || fail "decode/encode round trip of $f differs"
  "$lumo" encode "$work/a.pam" -o "$work/c.png" || { fail "encode smallest $f"; continue; }
  same_pixels "$data/$f" "$work/c.png" || fail "smallest-layout encode of $f changed the pixels"
done
# The smallest exact layout: gray when R = G = B (20 grays: a palette would be no
# smaller), 1 bit when only black and white.
{ printf 'P6\n20 1\n255\n'; for i in $(seq 0 19); do v=$(printf '\\%03o' $((i * 13 + 1))); printf "$v$v$v"; done; } >"$work/grayish.ppm"
"$lumo" encode "$work/grayish.ppm" -o "$work/g.png" && "$lumo" info -v "$work/g.png" | grep -q "color_type: gray" ||
  fail "RGB with equal samples not written as gray"
printf 'P5\n3 1\n255\n\000\377\000' >"$work/bw.pgm"
"$lumo" encode "$work/bw.pgm" -o "$work/bw.png" && "$lumo" info -v "$work/bw.png" | grep -q "bit_depth: 1" ||
  fail "black and white not written at 1 bit"
"$lumo" decode "$data/basn2c08.png" -o "$work/c.pam" --rgba8 && head -c 2 "$work/c.pam" | grep -q P7 ||
  fail "--rgba8 gives PAM"
"$lumo" encode "$work/a.pam" -o "$work/t.png" --level 9 --filter paeth --interlace \
  --text Title=Test --text "Comment=$(printf 'long %.0s' {1..100})" --gamma 0.45455 || fail "encode options"
"$lumo" info -v "$work/t.png" | grep -q "type: zTXt" || fail "long text not compressed"
"$lumo" info -v "$work/t.png" | grep -q "interlaced: true" || fail "--interlace"
"$lumo" encode "$work/a.pam" -o "$work/t.png" --filter bogus 2>/dev/null && fail "bad filter accepted"
"$lumo" decode "$data/nosuchfile.png" -o "$work/x.pnm" 2>"$work/err.txt" && fail "missing file accepted"
grep -q "nosuchfile.png" "$work/err.txt" || fail "error does not name the file"

# recompress: never larger, same pixels, and never over the input unless asked.
for f in basn2c08.png basi3p08.png ct1n0g04.png basn0g16.png tbrn2c08.png basn6a16.png; do
  "$lumo" recompress "$data/$f" -o "$work/r.png" >/dev/null || { fail "recompress $f"; continue; }
  [ "$(stat -c %s "$work/r.png")" -le "$(stat -c %s "$data/$f")" ] || fail "recompress made $f larger"
  same_pixels "$data/$f" "$work/r.png" || fail "recompress changed the pixels of $f"
done
cp "$data/basn2c08.png" "$work/inplace.png"
"$lumo" recompress "$work/inplace.png" -o "$work/inplace.png" 2>/dev/null && fail "recompress over its input"
"$lumo" recompress "$work/inplace.png" --in-place >/dev/null || fail "recompress --in-place"
ls "$work" | grep -q lumo- && fail "temporary file left behind"

# montage: a valid PNG of the expected size.
"$lumo" montage "${valid[@]/#/$data/}" -o "$work/sheet.png" --columns 4 --cell 40 >/dev/null || fail "montage"
"$lumo" info --json "$work/sheet.png" >"$work/sheet.json" || fail "montage output is not a valid PNG"
grep -q '"width": 180' "$work/sheet.json" && grep -q '"height": 136' "$work/sheet.json" ||
  fail "montage size"

finish
