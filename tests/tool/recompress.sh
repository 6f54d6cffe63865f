#!/usr/bin/env bash
# recompress.sh -- recompress and every output the tool writes: nothing lost, nothing half-written
# Usage: recompress.sh LUMO_BINARY DATA_DIR
. "$(dirname "$0")/common.bash" "$@"
suite=$data
built=$top/recompress  # small files made by make_fixtures.py there, named after what they show

# The chunk types of a PNG, one a line, IDAT left out (its division is the writer's own).
chunk_types() {
  local -a b
  read -r -a b <<<"$(od -An -v -tx1 "$1" | tr '\n' ' ')"
  local i=8 n=${#b[@]} len type
  while ((i + 8 <= n)); do
    len=$((16#${b[i]}${b[i + 1]}${b[i + 2]}${b[i + 3]}))
    type=$(printf "\\x${b[i + 4]}\\x${b[i + 5]}\\x${b[i + 6]}\\x${b[i + 7]}")
    [ "$type" = IDAT ] || echo "$type"
    [ "$type" = IEND ] && break
    i=$((i + 12 + len))
  done
}
ihdr_layout() { od -An -j24 -N2 -tu1 "$1" | tr -s ' '; }  # bit depth and colour type
same_pixels() {
  "$lumo" decode --rgba16 "$1" -o "$work/p1.pam" 2>/dev/null &&
    "$lumo" decode --rgba16 "$2" -o "$work/p2.pam" 2>/dev/null &&
    cmp -s "$work/p1.pam" "$work/p2.pam"
}
leftovers() { find "$work" -name '*.lumo-*' | grep -q .; }

# An RGBA image of four colours, one of them transparent: the smallest exact
# layout is a palette with tRNS, so PLTE and tRNS appear where alpha was.
{ printf 'P7\nWIDTH 32\nHEIGHT 32\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n'
  x=1
  for i in $(seq 0 1023); do
    x=$(((x * 1103515245 + 12345) % 2147483648))  # any fixed scatter will do
    case $(((x >> 16) % 4)) in 0) printf '\377\000\000\377' ;; 1) printf '\000\377\000\377' ;;
      2) printf '\000\000\377\377' ;; 3) printf '\000\000\000\000' ;; esac
  done; } >"$work/four.pam"
"$lumo" encode "$work/four.pam" -o "$work/four-rgba.png" --exact-layout --gamma 0.45455 --text Title=four ||
  fail "encode four-colour RGBA"

# --- Exactly the input's chunk types come back: text of all kinds, eXIf,
# hIST, sBIT, tRNS and bKGD, tIME, sPLT, cHRM, gAMA, a suggested palette,
# unknown chunks safe to copy, and sRGB alone or with gAMA (the record holds
# the gamma and chromaticities sRGB implies; they must not become chunks).
for f in "$suite"/{ct1n0g04,ctzn0g04,ctjn0g04,exif2c08,ch1n3p04,cs3n2c16,tbrn2c08,cm0n0g04,ps1n0g08,ccwn2c08,g03n2c08,pp0n6a08,basi3p08,g04n0g16}.png \
  "$built"/{srgb-only,srgb-gama,safe-unknown,gama-after-plte}.png "$work/four-rgba.png"; do
  name=$(basename "$f")
  "$lumo" recompress "$f" -o "$work/r.png" >/dev/null || { fail "recompress $name"; continue; }
  pngcheck -q "$f" >/dev/null && { pngcheck -q "$work/r.png" >/dev/null || fail "recompressed $name is not valid"; }
  same_pixels "$f" "$work/r.png" || fail "recompress changed the pixels of $name"
  want=$(chunk_types "$f" | sort) got=$(chunk_types "$work/r.png" | sort)
  if [ "$(ihdr_layout "$f")" != "$(ihdr_layout "$work/r.png")" ]; then
    # A new layout trades a palette or alpha channel for PLTE and tRNS, nothing else.
    want=$(grep -vx -e PLTE -e tRNS <<<"$want") got=$(grep -vx -e PLTE -e tRNS <<<"$got")
    layout_changed=${layout_changed:-}$name
  fi
  [ "$want" = "$got" ] || fail "recompress of $name: chunk types $(echo $want) became $(echo $got)"
done
case ${layout_changed:-} in *four-rgba.png*) ;; *) fail "four-colour RGBA kept its layout" ;; esac
chunk_types "$work/r.png" | grep -qx PLTE || fail "four-colour RGBA not written as a palette"

# --- Damaged input: refused by recompress (exit 1, the warning as message,
# nothing written) unless --force, and reported invalid by check.  A warning
# that loses nothing, and a sound file with an unknown chunk that may not be
# copied, are valid for check; recompress refuses the latter (it would drop it).
#   file               recompress  check    message
damage=(
  "bad-filter         refuse      invalid  Ignoring bad adaptive filter type"
  "text-bad-crc       refuse      invalid  tEXt: CRC error"
  "gama-twice         refuse      invalid  Duplicate gAMA chunk"
  "ztxt-bad-data      refuse      invalid  incorrect header check"
  "srgb-bad-intent    refuse      invalid  Unknown sRGB intent"
  "unsafe-unknown     refuse      valid    unKN is an unknown chunk not safe to copy"
  "gama-after-plte    accept      valid    Out of place gAMA chunk"
)
for row in "${damage[@]}"; do
  read -r name rec verdict message <<<"$row"
  f=$built/$name.png
  rm -f "$work/d.png"
  "$lumo" recompress "$f" -o "$work/d.png" >/dev/null 2>"$work/err.txt"
  status=$?
  if [ "$rec" = refuse ]; then
    [ "$status" -eq 1 ] || fail "recompress of $name: exit $status, not 1"
    grep -qF "$message" "$work/err.txt" || fail "recompress of $name does not say '$message'"
    [ -e "$work/d.png" ] && fail "recompress of $name wrote a file"
    "$lumo" recompress --force "$f" -o "$work/d.png" >/dev/null 2>&1 ||
      [ "$name" = ztxt-bad-data ] || fail "recompress --force of $name"
  else
    [ "$status" -eq 0 ] || fail "recompress of $name refused: $(cat "$work/err.txt")"
  fi
  "$lumo" check "$f" >"$work/check.txt"
  status=$?
  if [ "$verdict" = invalid ]; then
    [ "$status" -eq 1 ] || fail "check of $name: exit $status, not 1"
    grep -q "$name.png: error: .*$message" "$work/check.txt" || fail "check of $name: $(head -1 "$work/check.txt")"
  else
    [ "$status" -eq 0 ] || fail "check of $name: exit $status, not 0"
  fi
done
cp "$built/bad-filter.png" "$work/damaged.png"
cp "$work/damaged.png" "$work/damaged.orig"
"$lumo" recompress --in-place "$work/damaged.png" 2>/dev/null && fail "damaged file replaced in place"
cmp -s "$work/damaged.png" "$work/damaged.orig" || fail "refused in-place run changed the file"
"$lumo" recompress --force "$built/text-bad-crc.png" -o "$work/forced.png" >/dev/null 2>&1 &&
  pngcheck -q "$work/forced.png" >/dev/null || fail "--force output of a bad-CRC text is not valid"

# --- A failed write (file-size limit: the tool ignores SIGXFSZ itself)
# leaves the target as it was and no temporary file; so does a new target.
cp "$suite/basi6a16.png" "$work/in.png"
"$lumo" decode "$work/in.png" -o "$work/in.pam" || fail "decode basi6a16"
#   subcommand and arguments, with OUT for the target (every output > 1 KiB)
writers=(
  "decode --format pam $work/in.png -o OUT"
  "encode --exact-layout $work/in.pam -o OUT"
  "recompress $work/in.png -o OUT"
  "montage $work/in.png $suite/basn2c08.png $suite/basi6a08.png -o OUT"
)
for w in "${writers[@]}"; do
  for existing in yes no; do
    out=$work/target.out
    rm -f "$out"
    [ $existing = yes ] && echo "old contents" >"$out"
    (ulimit -f 1; exec "$lumo" ${w/OUT/$out}) >/dev/null 2>"$work/err.txt"
    status=$?
    [ "$status" -eq 1 ] || fail "'${w%% *}' past the file-size limit: exit $status"
    if [ $existing = yes ]; then
      [ "$(cat "$out")" = "old contents" ] || fail "'${w%% *}' past the file-size limit changed the target"
    else
      [ -e "$out" ] && fail "'${w%% *}' past the file-size limit left a file"
    fi
    leftovers && fail "'${w%% *}' past the file-size limit left a temporary file"
    find "$work" -name '*.lumo-*' -delete
  done
  # Writing for real replaces the target whole.
  "$lumo" ${w/OUT/$work/target.out} >/dev/null 2>&1 || fail "'${w%% *}' to a file"
  echo "old contents" | cmp -s - "$work/target.out" && fail "'${w%% *}' did not replace the target"
  # "-" is standard output: the same bytes, no file named "-".
  (cd "$work" && "$lumo" ${w/OUT/-} >"$work/stdout.out" 2>/dev/null) || fail "'${w%% *}' -o -"
  cmp -s "$work/stdout.out" "$work/target.out" || fail "'${w%% *}' -o - differs from the file"
  [ -e "$work/-" ] && fail "'${w%% *}' -o - created a file named -"
  # A full device, as standard output or named, is a failed write.
  "$lumo" ${w/OUT/-} >/dev/full 2>/dev/null && fail "'${w%% *}' to a full standard output exits 0"
  "$lumo" ${w/OUT//dev/full} >/dev/null 2>&1 && fail "'${w%% *}' -o /dev/full exits 0"
done
# A new file gets the usual mode (0666 less the umask), not mkstemp's 0600.
(umask 022; "$lumo" decode "$work/in.png" -o "$work/new.pam") || fail "decode to a new file"
[ "$(stat -c %a "$work/new.pam")" = 644 ] || fail "new output has mode $(stat -c %a "$work/new.pam")"

# --- --in-place keeps what makes the file itself.
fresh() { rm -rf "$work/ip"; mkdir "$work/ip"; cp "$suite/basi6a16.png" "$work/ip/a.png"; }
for mode in 644 600 640 755; do
  fresh
  chmod "$mode" "$work/ip/a.png"
  "$lumo" recompress --in-place "$work/ip/a.png" >/dev/null || fail "--in-place, mode $mode"
  [ "$(stat -c %a "$work/ip/a.png")" = "$mode" ] || fail "--in-place turned mode $mode into $(stat -c %a "$work/ip/a.png")"
  same_pixels "$suite/basi6a16.png" "$work/ip/a.png" || fail "--in-place changed the pixels"
  [ "$(stat -c %s "$work/ip/a.png")" -lt "$(stat -c %s "$suite/basi6a16.png")" ] || fail "--in-place gained nothing"
done
if [ "$(id -u)" = 0 ]; then
  fresh
  chown 12345:54321 "$work/ip/a.png"
  "$lumo" recompress --in-place "$work/ip/a.png" >/dev/null || fail "--in-place of a foreign file"
  [ "$(stat -c %u:%g "$work/ip/a.png")" = 12345:54321 ] || fail "--in-place changed owner to $(stat -c %u:%g "$work/ip/a.png")"
fi
# Past the file-size limit the file stays as it was.
fresh
(ulimit -f 1; exec "$lumo" recompress --in-place "$work/ip/a.png") >/dev/null 2>&1 &&
  fail "--in-place past the file-size limit exits 0"
cmp -s "$work/ip/a.png" "$suite/basi6a16.png" || fail "--in-place past the file-size limit changed the file"
leftovers && fail "--in-place past the file-size limit left a temporary file"
# A symbolic link stays a link; its target is replaced.
fresh
ln -s a.png "$work/ip/link.png"
"$lumo" recompress --in-place "$work/ip/link.png" >/dev/null || fail "--in-place through a link"
[ -L "$work/ip/link.png" ] && [ "$(readlink "$work/ip/link.png")" = a.png ] || fail "--in-place replaced the link"
[ "$(stat -c %s "$work/ip/a.png")" -lt "$(stat -c %s "$suite/basi6a16.png")" ] || fail "link target not recompressed"
# A hard link stays one file: same inode, both names see the new bytes.
fresh
ln "$work/ip/a.png" "$work/ip/b.png"
inode=$(stat -c %i "$work/ip/a.png")
"$lumo" recompress --in-place "$work/ip/a.png" >/dev/null || fail "--in-place of a hard link"
[ "$(stat -c %i:%h "$work/ip/a.png")" = "$inode:2" ] || fail "--in-place split the hard link"
cmp -s "$work/ip/a.png" "$work/ip/b.png" || fail "hard link names differ"
same_pixels "$suite/basi6a16.png" "$work/ip/b.png" || fail "in-place rewrite changed the pixels"
pngcheck -q "$work/ip/a.png" >/dev/null || fail "in-place rewrite is not valid"
# Nothing gained: the file is not touched at all (same inode, same mtime).
fresh
"$lumo" recompress "$work/ip/a.png" -o "$work/ip/c.png" >/dev/null && mv "$work/ip/c.png" "$work/ip/a.png"
touch -d '2001-02-03 04:05:06' "$work/ip/a.png"
before=$(stat -c %i:%Y:%s "$work/ip/a.png")
"$lumo" recompress --in-place "$work/ip/a.png" >"$work/out.txt" || fail "--in-place of a recompressed file"
grep -q "original kept" "$work/out.txt" || fail "recompressed file improved again: $(cat "$work/out.txt")"
[ "$(stat -c %i:%Y:%s "$work/ip/a.png")" = "$before" ] || fail "unimprovable file was touched"
leftovers && fail "--in-place left a temporary file"

# --- The overwrite guard compares files, not spellings: every writing
# subcommand refuses its own input under another name (exit 2, untouched).
fresh
cp "$work/in.pam" "$work/ip/a.pam"
ln -s a.png "$work/ip/alias.png"
ln "$work/ip/a.png" "$work/ip/hard.png"
cp "$work/ip/a.png" "$work/ip/a.orig"
cp "$work/ip/a.pam" "$work/ip/a.pam.orig"
guards=(
  "recompress $work/ip/a.png -o $work/ip/./a.png"
  "recompress $work/ip/a.png -o $work/ip/alias.png"
  "recompress $work/ip/a.png -o $work/ip/hard.png"
  "recompress $work/ip/alias.png -o $work/ip/../ip/a.png"
  "decode $work/ip/a.png -o $work/ip/./a.png"
  "encode $work/ip/a.pam -o $work/ip/../ip/a.pam"
  "montage $suite/basn2c08.png $work/ip/a.png -o $work/ip/alias.png"
)
for g in "${guards[@]}"; do
  "$lumo" $g >/dev/null 2>"$work/err.txt"
  status=$?
  [ "$status" -eq 2 ] || fail "'$g' over its input: exit $status"
  grep -q "refusing to overwrite" "$work/err.txt" || fail "'$g': $(cat "$work/err.txt")"
  cmp -s "$work/ip/a.png" "$work/ip/a.orig" && cmp -s "$work/ip/a.pam" "$work/ip/a.pam.orig" ||
    fail "'$g' changed its input"
done

# --- Settings: --best is never larger than the default, and --help says
# what each setting tries.
for f in basi6a16.png basn3p04.png tbrn2c08.png; do
  "$lumo" recompress "$suite/$f" -o "$work/default.png" >/dev/null || fail "recompress $f"
  "$lumo" recompress --best "$suite/$f" -o "$work/best.png" >/dev/null || fail "recompress --best $f"
  [ "$(stat -c %s "$work/best.png")" -le "$(stat -c %s "$work/default.png")" ] || fail "--best larger than default on $f"
  same_pixels "$suite/$f" "$work/best.png" || fail "--best changed the pixels of $f"
done
# --- --best reorders a palette exactly: a scrambled palette comes back in a
# new order, the same pixels, the same chunk types in the same order, bKGD
# naming the same colour and tRNS following its entries; a histogram counts
# the entries in the file's order, so a file with hIST keeps its palette.
chunk_hex() {  # FILE TYPE: the payload of the first TYPE chunk, in hex
  local -a b
  read -r -a b <<<"$(od -An -v -tx1 "$1" | tr '\n' ' ')"
  local i=8 n=${#b[@]} len
  while ((i + 8 <= n)); do
    len=$((16#${b[i]}${b[i + 1]}${b[i + 2]}${b[i + 3]}))
    [ "$(printf "\\x${b[i + 4]}\\x${b[i + 5]}\\x${b[i + 6]}\\x${b[i + 7]}")" = "$2" ] &&
      { echo "${b[*]:i+8:len}"; return; }
    i=$((i + 12 + len))
  done
}
background_entry() {  # FILE: the colour and alpha of the entry bKGD names
  local -a plte trns
  local k=$((16#$(chunk_hex "$1" bKGD)))
  read -r -a plte <<<"$(chunk_hex "$1" PLTE)"
  read -r -a trns <<<"$(chunk_hex "$1" tRNS)"
  echo "${plte[*]:3*k:3} ${trns[k]:-ff}"
}
f=$built/palette-shuffled.png
"$lumo" recompress --best "$f" -o "$work/sorted.png" >"$work/sorted.txt" || fail "recompress --best palette-shuffled.png"
grep -q "palette by luminance" "$work/sorted.txt" || fail "--best kept the scrambled palette: $(cat "$work/sorted.txt")"
[ "$(chunk_hex "$f" PLTE)" != "$(chunk_hex "$work/sorted.png" PLTE)" ] || fail "--best did not reorder PLTE"
pngcheck -q "$work/sorted.png" >/dev/null || fail "the reordered palette image is not valid"
same_pixels "$f" "$work/sorted.png" || fail "reordering the palette changed the pixels"
[ "$(chunk_types "$f")" = "$(chunk_types "$work/sorted.png")" ] ||
  fail "reordering the palette: chunks $(chunk_types "$f" | xargs) became $(chunk_types "$work/sorted.png" | xargs)"
[ "$(background_entry "$f")" = "$(background_entry "$work/sorted.png")" ] ||
  fail "bKGD names $(background_entry "$work/sorted.png"), not $(background_entry "$f")"
[ "$(chunk_hex "$f" tEXt)" = "$(chunk_hex "$work/sorted.png" tEXt)" ] || fail "reordering the palette changed tEXt"
"$lumo" recompress --best "$suite/ch1n3p04.png" -o "$work/hist.png" >/dev/null || fail "recompress --best ch1n3p04.png"
[ "$(chunk_hex "$suite/ch1n3p04.png" PLTE)" = "$(chunk_hex "$work/hist.png" PLTE)" ] &&
  [ "$(chunk_hex "$suite/ch1n3p04.png" hIST)" = "$(chunk_hex "$work/hist.png" hIST)" ] ||
  fail "--best changed the palette or histogram of ch1n3p04.png"

help=$("$lumo" recompress --help)
for want in "--quick *Try two settings" "--best *Slower, smaller" "Without --quick, --fast, --small or --best, six settings" "--force"; do
  grep -q -- "$want" <<<"$help" || fail "recompress --help lacks '$want'"
done
"$lumo" recompress --quick --best "$suite/basn2c08.png" -o "$work/x.png" 2>/dev/null
[ $? -eq 2 ] || fail "--quick with --best is not a usage error"

finish
