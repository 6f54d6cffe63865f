#!/usr/bin/env bash
# presets.sh -- encode's and recompress's speed tiers (--fast, --small, --best) and -j, as a user runs them
# Usage: presets.sh LUMO_BINARY DATA_DIR
. "$(dirname "$0")/common.bash" "$@"

# Samples as 16-bit RGBA, for exact comparison whatever the layouts.
same_pixels() {
  "$lumo" decode --rgba16 "$1" -o "$work/sp_a.pam" 2>/dev/null &&
    "$lumo" decode --rgba16 "$2" -o "$work/sp_b.pam" 2>/dev/null &&
    cmp -s "$work/sp_a.pam" "$work/sp_b.pam"
}
size() { stat -c %s "$1"; }

# Every tier, whole image, on images of every colour type and depth: the
# same samples, a valid file, and (for the streaming tiers) the same bytes
# for any -j.
for f in basn0g01.png basn0g16.png basn2c08.png basn3p04.png basn4a16.png basn6a08.png \
         basi0g04.png basi6a16.png tbrn2c08.png; do
  "$lumo" decode "$data/$f" -o "$work/in.pam" || { fail "decode $f"; continue; }
  for tier in "" --fast --small --best; do
    for j in 1 3; do
      out=$work/out${tier}_$j.png
      "$lumo" encode $tier -j $j "$work/in.pam" -o "$out" || { fail "encode $tier -j $j $f"; continue; }
      same_pixels "$data/$f" "$out" || fail "encode $tier -j $j changed the pixels of $f"
      if command -v pngcheck >/dev/null; then
        pngcheck -q "$out" >/dev/null || fail "pngcheck refuses encode $tier -j $j of $f"
      fi
    done
    cmp -s "$work/out${tier}_1.png" "$work/out${tier}_3.png" ||
      fail "encode $tier of $f differs between -j 1 and -j 3"
  done
done

# A larger image (several strips): -j 1, 2 and 8 write the same bytes, and
# the tiers are ordered by size.
{ printf 'P6\n512 256\n255\n'
  python3 -c '
import sys, random
r = random.Random(7)
sys.stdout.buffer.write(bytes((x + y * (c + 1) + r.randrange(4)) & 255
    for y in range(256) for x in range(512) for c in range(3)))'
} >"$work/big.ppm"
"$lumo" encode --fast -j 1 "$work/big.ppm" -o "$work/f1.png" || fail "encode --fast -j 1"
for j in 2 8; do
  "$lumo" encode --fast -j $j "$work/big.ppm" -o "$work/f$j.png" || fail "encode --fast -j $j"
  cmp -s "$work/f1.png" "$work/f$j.png" || fail "encode --fast -j $j differs from -j 1"
done
same_pixels "$work/f8.png" "$work/f1.png" || fail "encode --fast changed the pixels"
"$lumo" encode "$work/big.ppm" -o "$work/d.png" || fail "encode at the default"
"$lumo" encode --small "$work/big.ppm" -o "$work/s.png" || fail "encode --small"
[ "$(size "$work/s.png")" -le "$(size "$work/d.png")" ] || fail "--small larger than the default"
[ "$(size "$work/d.png")" -le "$(size "$work/f1.png")" ] || fail "the default larger than --fast"
same_pixels "$work/s.png" "$work/f1.png" || fail "encode --small changed the pixels"

# Explicit settings after a preset win: --level is zlib at that level.
"$lumo" encode --fast --level 9 --filter all --exact-layout "$work/big.ppm" -o "$work/l9.png" || fail "--fast --level 9"
"$lumo" encode --small --level 9 --filter all --exact-layout "$work/big.ppm" -o "$work/l9b.png" || fail "--small --level 9"
cmp -s "$work/l9.png" "$work/l9b.png" || fail "--level after a preset does not replace it"

# Usage errors: two tiers at once, a bad thread count.
for bad in "--fast --small" "--small --best" "--fast --best" "-j 0" "-j 65" "-j x"; do
  "$lumo" encode $bad "$work/big.ppm" -o "$work/x.png" 2>/dev/null
  [ $? -eq 2 ] || fail "encode $bad is not a usage error"
done
for bad in "--fast --best" "--quick --small" "--small --best"; do
  "$lumo" recompress $bad "$data/basn2c08.png" -o "$work/x.png" 2>/dev/null
  [ $? -eq 2 ] || fail "recompress $bad is not a usage error"
done

# recompress tiers: the pixels and the chunks stay; --best is never larger
# than --small, nor --small than the default, nor the default than --fast.
for f in basn2c08.png basn3p08.png ct1n0g04.png basi6a16.png; do
  prev=""
  for tier in --fast "" --small --best; do
    out=$work/r${tier}.png
    "$lumo" recompress $tier "$data/$f" -o "$out" >/dev/null || { fail "recompress $tier $f"; continue; }
    same_pixels "$data/$f" "$out" || fail "recompress $tier changed the pixels of $f"
    [ "$("$lumo" info -v "$out" | grep -c 'type: [a-zA-Z]*T' )" -eq "$("$lumo" info -v "$data/$f" | grep -c 'type: [a-zA-Z]*T')" ] ||
      fail "recompress $tier lost text chunks of $f"
    if [ -n "$prev" ]; then
      [ "$(size "$out")" -le "$(size "$prev")" ] || fail "recompress $tier larger than the tier before on $f"
    fi
    prev=$out
  done
done
help=$("$lumo" encode --help)
for want in "--fast" "--small" "--best" "-j,--threads"; do
  grep -q -- "$want" <<<"$help" || fail "encode --help lacks '$want'"
done

finish
