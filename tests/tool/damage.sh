#!/usr/bin/env bash
# damage.sh -- damage after the last row: check calls the file invalid, decode and recompress --force keep the image
# Usage: damage.sh LUMO_BINARY DATA_DIR
. "$(dirname "$0")/common.bash" "$@"
built=$top/damage  # small files made by make_fixtures.py there, named after their damage

"$lumo" decode "$built/sound.png" -o "$work/sound.pgm" || fail "decode the sound image"

# Each damaged file, the warning it gives where the image is kept, and the
# error it stays where it is not.
cases=(
  "junk-after-stream.png|Extra compressed data|Extra compressed data"
  "wrong-check.png|incorrect data check|incorrect data check"
  "missing-check.png|Image data stream has no end|Not enough image data"
  "idat-twice.png|Too many IDAT's found|Too many IDAT's found"
)
for c in "${cases[@]}"; do
  IFS='|' read -r file text error <<<"$c"
  in=$built/$file

  "$lumo" check "$in" >"$work/out.txt" 2>&1
  [ $? -eq 1 ] && grep -qF "$file: error: $text" "$work/out.txt" &&
    grep -qF "$file:   warning: $text" "$work/out.txt" && grep -qF "0 valid, 1 invalid" "$work/out.txt" ||
    fail "check calls $file invalid with its warning: $(cat "$work/out.txt")"

  "$lumo" decode "$in" -o "$work/out.pgm" 2>"$work/err.txt" || fail "decode $file"
  cmp -s "$work/sound.pgm" "$work/out.pgm" || fail "decode $file gives the whole image"
  grep -qF "warning: $text" "$work/err.txt" || fail "decode $file warns: $(cat "$work/err.txt")"

  "$lumo" recompress "$in" -o "$work/plain.png" >"$work/out.txt" 2>&1
  [ $? -eq 1 ] && grep -qF "$file: error: $error" "$work/out.txt" && [ ! -e "$work/plain.png" ] ||
    fail "recompress without --force refuses $file: $(cat "$work/out.txt")"

  "$lumo" recompress --force "$in" -o "$work/forced.png" >"$work/out.txt" 2>&1 ||
    fail "recompress --force $file: $(cat "$work/out.txt")"
  grep -qF "warning: $text" "$work/out.txt" || fail "recompress --force $file warns"
  "$lumo" check -q "$work/forced.png" >/dev/null || fail "recompress --force $file writes a valid file"
  "$lumo" decode "$work/forced.png" -o "$work/forced.pgm" && cmp -s "$work/sound.pgm" "$work/forced.pgm" ||
    fail "recompress --force $file keeps every pixel"
  rm -f "$work/forced.png" "$work/plain.png"
done

# An empty IDAT after the stream's end carries nothing: valid, silent.
"$lumo" check "$built/empty-idat-after-stream.png" >"$work/out.txt" 2>&1 &&
  ! grep -q warning "$work/out.txt" || fail "empty IDAT after the stream: $(cat "$work/out.txt")"

finish
