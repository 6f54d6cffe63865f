#!/usr/bin/env bash
# netpbm.sh -- encode reads every Netpbm form; decode writes the format its output asks for
# Usage: netpbm.sh LUMO_BINARY DATA_DIR
. "$(dirname "$0")/common.bash" "$@"

# Raw bytes from decimal values.
bytes() {
  local fmt="" v o
  for v in "$@"; do printf -v o '\\%03o' "$v"; fmt+=$o; done
  printf "$fmt"
}

# The data bytes of the first chunk of type $2 in PNG $1, in decimal; status 1
# when there is none.  Walks the chunk framing, so pixel data cannot fake one.
chunk() {
  local -a b
  read -r -a b <<<"$(od -An -v -tu1 "$1" | tr -s ' \n' '  ')"
  local at=8 len type
  while [ $((at + 8)) -le ${#b[@]} ]; do
    len=$(((b[at] << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3]))
    type=$(bytes "${b[@]:at+4:4}")
    if [ "$type" = "$2" ]; then echo "${b[@]:at+8:len}"; return 0; fi
    at=$((at + 12 + len))
  done
  return 1
}

# The samples of a PAM after its header, in decimal.
pam_samples() {  # FILE MAXVAL
  local end
  end=$(grep -abo ENDHDR "$1" | head -1 | cut -d: -f1)
  if [ "$2" -gt 255 ]; then
    tail -c +$((end + 8)) "$1" | od -An -v --endian=big -tu2
  else
    tail -c +$((end + 8)) "$1" | od -An -v -tu1
  fi | tr -s ' \n' '  ' | sed 's/^ //; s/ $//'
}

# A sample of maxval $2 at PNG depth $3: bits repeated from the top when the
# maxval is 2^n - 1, rounded scaling otherwise.
expected_sample() {  # VALUE MAXVAL DEPTH
  local v=$1 m=$2 d=$3 n=0 out=0 shift
  while [ $((1 << n)) -le "$m" ]; do n=$((n + 1)); done
  if [ "$m" -eq $(((1 << n) - 1)) ]; then
    for ((shift = d - n; shift > -n; shift -= n)); do
      if [ "$shift" -ge 0 ]; then out=$((out | (v << shift))); else out=$((out | (v >> -shift))); fi
    done
    echo "$out"
  else
    echo $(((2 * v * ((1 << d) - 1) + m) / (2 * m)))
  fi
}

# Every form: the file is written with samples spread over 0..maxval, encoded
# in its own layout, decoded back and compared sample for sample, with the
# colour type, depth and sBIT checked in the PNG.
w=5 h=3
#     form maxval channels tupltype       colour-type depth sBIT
cases="P1   1      1        -              0 1  -
       P4   1      1        -              0 1  -
       P7   1      1        BLACKANDWHITE  0 1  -
       P7   1      2        BLACKANDWHITE_ALPHA 4 8 1
       P7   7      1        GRAYSCALE      0 4  3
       P7   31     2        GRAYSCALE_ALPHA 4 8 5
       P7   100    1        GRAYSCALE      0 8  -
       P7   1000   3        RGB            2 16 -
       P7   255    4        RGB_ALPHA      6 8  -
       P7   4095   4        RGB_ALPHA      6 16 12
       P7   65535  4        RGB_ALPHA      6 16 -
       P7   3      3        COLOURFUL      2 8  2
       P7   255    2        -              4 8  -"
for form in P2 P5 P3 P6; do
  ch=1; [ "$form" = P3 ] || [ "$form" = P6 ] && ch=3
  while read -r m ct d s; do
    cases+=$'\n'"$form $m $ch - $ct $d $s"
  done <<EOF
1 $((ch == 1 ? 0 : 2)) $((ch == 1 ? 1 : 8)) $((ch == 1 ? 0 : 1))
3 $((ch == 1 ? 0 : 2)) $((ch == 1 ? 2 : 8)) $((ch == 1 ? 0 : 2))
7 $((ch == 1 ? 0 : 2)) $((ch == 1 ? 4 : 8)) 3
31 $((ch == 1 ? 0 : 2)) 8 5
100 $((ch == 1 ? 0 : 2)) 8 0
255 $((ch == 1 ? 0 : 2)) 8 0
1000 $((ch == 1 ? 0 : 2)) 16 0
65535 $((ch == 1 ? 0 : 2)) 16 0
EOF
done
cases=$(sed 's/ 0$/ -/' <<<"$cases")
forms_read=0
while read -r form m ch tt ct d s; do
  name="$form maxval $m channels $ch"
  [ "$tt" = - ] || name+=" $tt"
  n=$((w * h * ch))
  values=()
  # Spread over 0..maxval in a shuffled order, both ends included.
  for ((i = 0; i < n; i++)); do
    k=$(((i * 7) % n)); values+=($((k == n - 1 ? m : k * (m + 1) / n)))
  done
  f="$work/in.pnm"
  case $form in
    P1 | P2 | P3)
      { printf '%s\n# a comment\n%d %d\n' "$form" $w $h
        [ "$form" = P1 ] || printf '%d\n' "$m"
        for ((y = 0; y < h; y++)); do
          row=("${values[@]:y*w*ch:w*ch}")
          if [ "$form" = P1 ]; then  # 1 is black; no space needed between bits
            for v in "${row[@]}"; do printf '%d' $((1 - v)); done; printf '\n'
          else
            echo "${row[*]}"
          fi
          [ "$y" -eq 0 ] && printf '# inside the raster\n'
        done; } >"$f" ;;
    P4)
      { printf 'P4\n%d %d\n' $w $h
        for ((y = 0; y < h; y++)); do
          byte=0
          for ((x = 0; x < 8; x++)); do
            bit=0; [ "$x" -lt $w ] && bit=$((1 - values[y * w + x]))
            byte=$((byte << 1 | bit))
          done
          bytes $byte
        done; } >"$f" ;;
    *)
      { if [ "$form" = P7 ]; then
          printf 'P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL %d\n' $w $h "$ch" "$m"
          [ "$tt" = - ] || printf '# tuple type next\nTUPLTYPE %s\n' "$tt"
          printf 'ENDHDR\n'
        else
          printf '%s\n%d %d\n%d\n' "$form" $w $h "$m"
        fi
        for v in "${values[@]}"; do
          if [ "$m" -gt 255 ]; then bytes $((v >> 8)) $((v & 255)); else bytes "$v"; fi
        done; } >"$f" ;;
  esac
  if ! "$lumo" encode --exact-layout "$f" -o "$work/out.png" 2>"$work/err.txt"; then
    fail "$name not read: $(cat "$work/err.txt")"
    continue
  fi
  forms_read=$((forms_read + 1))
  ihdr=($(chunk "$work/out.png" IHDR))
  [ "${ihdr[8]} ${ihdr[9]}" = "$d $ct" ] || fail "$name: depth ${ihdr[8]} colour type ${ihdr[9]}, want $d $ct"
  want_sbit=-
  [ "$s" = - ] || { want_sbit=$s; for ((c = 1; c < ch; c++)); do want_sbit+=" $s"; done; }
  got_sbit=$(chunk "$work/out.png" sBIT) || got_sbit=-
  [ "$got_sbit" = "$want_sbit" ] || fail "$name: sBIT '$got_sbit', want '$want_sbit'"
  pngcheck -q "$work/out.png" >/dev/null || fail "$name: pngcheck rejects the PNG"
  "$lumo" decode "$work/out.png" -o "$work/back.pam" || { fail "$name: decode back"; continue; }
  grep -aq "^MAXVAL $(((1 << d) - 1))\$" "$work/back.pam" || fail "$name: decoded maxval"
  want=()
  for v in "${values[@]}"; do want+=($(expected_sample "$v" "$m" "$d")); done
  got=$(pam_samples "$work/back.pam" $(((1 << d) - 1)))
  [ "$got" = "${want[*]}" ] || fail "$name: samples '$got', want '${want[*]}'"
  # The default layout may differ but holds the same pixels, with a valid sBIT.
  "$lumo" encode "$f" -o "$work/small.png" && pngcheck -q "$work/small.png" >/dev/null ||
    fail "$name: default layout"
  "$lumo" decode --rgba16 "$work/out.png" -o "$work/r1.pam" &&
    "$lumo" decode --rgba16 "$work/small.png" -o "$work/r2.pam" && cmp -s "$work/r1.pam" "$work/r2.pam" ||
    fail "$name: default layout changed the pixels"
done <<<"$cases"
[ "$forms_read" -eq 45 ] || fail "$forms_read of 45 forms read"

# From a pipe: nothing is seeked.
printf 'P2 2 1 255 7 200' | "$lumo" encode --exact-layout /dev/stdin -o "$work/pipe.png" &&
  "$lumo" decode "$work/pipe.png" -o "$work/pipe.pgm" && [ "$(tail -c 2 "$work/pipe.pgm" | od -An -tu1 | xargs)" = "7 200" ] ||
  fail "plain PGM from a pipe"

# Refused input, each with its reason.
refused="not Netpbm|not a Netpbm file|GIF89a
maxval 0|maxval out of range|P5 1 1 0 x
maxval 65536|maxval out of range|P2 1 1 65536 0
raw sample above maxval|sample above maxval 100 in row 1|P5 2 1 100 \000\310
plain sample above maxval|sample above maxval 7 in row 2|P2 1 2 7 7 8
16-bit sample above maxval|sample above maxval 1000 in row 1|P5 1 1 1000 \003\351
bad PBM character|malformed sample in row 1|P1 2 1 02
no pixels|image has no pixels (0x1)|P5 0 1 255 
too wide for PNG|too large for PNG (at most 2147483647 pixels each way)|P5 4294967296 1 255 
row too long|image too wide|P7\nWIDTH 2147483647\nHEIGHT 1\nDEPTH 4\nMAXVAL 65535\nENDHDR\n
truncated header|malformed Netpbm header|P6 3
truncated raster|truncated (row 2 is incomplete)|P5 2 2 255 \001\002\003
PAM without ENDHDR|PAM header without ENDHDR|P7\nWIDTH 1\nHEIGHT 1\n
PAM lacking MAXVAL|PAM header lacks MAXVAL|P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nENDHDR\n\000
PAM unknown line|unknown PAM header line 'COLOURS'|P7\n#$(printf '%02000d' 0)\nCOLOURS 3\nENDHDR\n
PAM tuple type against depth|TUPLTYPE RGB needs DEPTH 3, not 4|P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n\000\000\000\000
PAM depth 5|PAM DEPTH 5 not supported|P7\nWIDTH 1\nHEIGHT 1\nDEPTH 5\nMAXVAL 255\nENDHDR\n12345
PAM line too long|PAM header line too long|P7\nTUPLTYPE $(printf '%02000d' 0)\nENDHDR\n
PAM bad number|bad PAM WIDTH '-1'|P7\nWIDTH -1\nENDHDR\n"
while IFS='|' read -r what reason input; do
  printf "$input" >"$work/bad.pnm"; rm -f "$work/bad.png"
  "$lumo" encode "$work/bad.pnm" -o "$work/bad.png" 2>"$work/err.txt"
  [ $? -eq 1 ] || fail "$what: not refused with status 1"
  grep -qF "$reason" "$work/err.txt" || fail "$what: message '$(cat "$work/err.txt")', want '$reason'"
  [ -e "$work/bad.png" ] && fail "$what: output written"
done <<<"$refused"

# A header promising 100000x100000 pixels with a few bytes behind it costs
# only those bytes.  A sanitizer build reserves shadow memory, so there the
# allocator's own limit stands in for ulimit.
capped() {
  if grep -q __asan_init "$lumo"; then
    ASAN_OPTIONS="${ASAN_OPTIONS:-}:max_allocation_size_mb=200:hard_rss_limit_mb=400" "$@"
  else
    (ulimit -v 200000; "$@")
  fi
}
for header in 'P6\n100000 100000\n255\n' 'P3\n100000 100000\n255\n' 'P4\n100000 100000\n' \
  'P7\nWIDTH 100000\nHEIGHT 100000\nDEPTH 4\nMAXVAL 65535\nENDHDR\n'; do
  { printf "$header"; printf '1 2 3 '; } >"$work/huge.pnm"
  capped "$lumo" encode "$work/huge.pnm" -o "$work/huge.png" 2>"$work/err.txt"
  [ $? -eq 1 ] && grep -q "truncated" "$work/err.txt" ||
    fail "hostile header $(head -c 2 "$work/huge.pnm"): $(cat "$work/err.txt")"
done

# The default layout is the smaller of the exact and the reduced one: 256
# colours in a gradient compress better as RGB than as a palette, four
# colours in noise better as a palette.
{ printf 'P6\n16 16\n255\n'; for y in $(seq 0 15); do for x in $(seq 0 15); do bytes $((x * 16)) $((y * 16)) 0; done; done; } >"$work/grad.ppm"
{ printf 'P6\n64 64\n255\n'; for i in $(seq 1 4096); do case $((RANDOM % 4)) in
  0) bytes 255 0 0 ;; 1) bytes 0 255 0 ;; 2) bytes 0 0 255 ;; *) bytes 9 9 9 ;; esac; done; } >"$work/noise.ppm"
for img in grad noise; do
  "$lumo" encode "$work/$img.ppm" -o "$work/$img.png" && "$lumo" encode --exact-layout "$work/$img.ppm" -o "$work/$img-exact.png" ||
    { fail "encode $img"; continue; }
  size=$(stat -c %s "$work/$img.png") exact=$(stat -c %s "$work/$img-exact.png")
  [ "$size" -le "$exact" ] || fail "$img: default layout $size bytes, exact $exact"
  [ "$img" = grad ] && { [ "$size" -lt 1120 ] || fail "256-colour gradient takes $size bytes"; }
  [ "$img" = noise ] && { [ "$size" -lt "$exact" ] || fail "four colours not written as a palette"; }
done
# sBIT follows the reduction: 5-bit black and white fits 1 bit, and says so.
printf 'P2 4 1 31 0 31 31 0' >"$work/bw5.pgm"
"$lumo" encode "$work/bw5.pgm" -o "$work/bw5.png" && pngcheck -q "$work/bw5.png" >/dev/null &&
  [ "$(chunk "$work/bw5.png" IHDR | cut -d' ' -f9)" = 1 ] && [ "$(chunk "$work/bw5.png" sBIT)" = 1 ] ||
  fail "sBIT not clamped to the reduced depth"

# decode: the format from the extension or --format, refused when they
# disagree or the extension is not a Netpbm one (status 2, before reading);
# an extension naming no image format is left to --format.
# Content the format cannot hold exactly is refused with status 1.
"$lumo" encode --exact-layout <(printf 'P3 2 1 255 10 10 10 200 200 200') -o "$work/grayrgb.png"
"$lumo" encode --exact-layout <(printf 'P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nENDHDR\n\001\002\003\377') -o "$work/opaque.png"
#   input        output      --format  status  first line, TUPLTYPE
decodes="basn0g08.png out.pgm     -      0 P5
basn0g08.png  out.ppm     -      0 P6
basn0g08.png  out.pam     -      0 P7 GRAYSCALE
basn0g08.png  out.pnm     -      0 P5
basn0g08.png  OUT.PGM     -      0 P5
basn0g08.png  noext       ppm    0 P6
basn0g01.png  out.pam     -      0 P7 BLACKANDWHITE
basn2c08.png  out.pgm     -      1
basn2c08.png  out.ppm     -      0 P6
basn2c08.png  out.pnm     -      0 P6
basn2c08.png  out.pnm     ppm    0 P6
basn2c08.png  out.pnm     pgm    1
basn2c08.png  out.pnm     pam    2
basn2c08.png  out.ppm     pam    2
basn2c08.png  out.png     -      2
basn2c08.png  out.txt     -      2
basn2c08.png  out.raw     ppm    0 P6
basn2c08.png  out.png     ppm    2
basn2c08.png  out.ppm     bogus  2
grayrgb.png   out.pgm     -      0 P5
basn6a08.png  out.pam     -      0 P7 RGB_ALPHA
basn4a08.png  out.pam     -      0 P7 GRAYSCALE_ALPHA
basn6a08.png  out.ppm     -      1
basn6a08.png  out.pnm     -      1
basn6a08.png  noext       -      0 P7 RGB_ALPHA
opaque.png    out.ppm     -      0 P6
tbrn2c08.png  out.ppm     -      1"
while read -r in out format status magic tt; do
  src="$data/$in"; [ -e "$src" ] || src="$work/$in"
  opt=(); [ "$format" = - ] || opt=(--format "$format")
  rm -f "$work/$out"
  "$lumo" decode "$src" -o "$work/$out" "${opt[@]}" 2>"$work/err.txt"
  got=$?
  [ "$got" -eq "$status" ] || { fail "decode $in -o $out ${opt[*]}: status $got, want $status"; continue; }
  if [ "$status" -ne 0 ]; then
    [ -s "$work/err.txt" ] || fail "decode $in -o $out ${opt[*]}: refused without a message"
    [ -e "$work/$out" ] && fail "decode $in -o $out ${opt[*]}: output written"
    continue
  fi
  [ "$(head -1 "$work/$out")" = "$magic" ] || fail "decode $in -o $out ${opt[*]}: $(head -1 "$work/$out"), want $magic"
  [ -z "${tt:-}" ] || grep -aq "^TUPLTYPE $tt\$" "$work/$out" || fail "decode $in -o $out: tuple type not $tt"
done <<<"$decodes"
# The exact conversions: gray repeated into PPM, an all-gray RGB into PGM,
# opaque alpha dropped.
"$lumo" decode "$data/basn0g08.png" -o "$work/g.pgm" && "$lumo" decode "$data/basn0g08.png" -o "$work/g.ppm" &&
  [ "$(tail -c 1024 "$work/g.pgm" | od -An -v -tu1 | xargs -n1 | awk '{print; print; print}' | xargs)" = \
    "$(tail -c 3072 "$work/g.ppm" | od -An -v -tu1 | xargs)" ] || fail "gray not repeated into PPM"
"$lumo" decode "$work/grayrgb.png" -o "$work/gr.pgm" && [ "$(tail -c 2 "$work/gr.pgm" | od -An -tu1 | xargs)" = "10 200" ] ||
  fail "all-gray RGB into PGM"
"$lumo" decode "$work/opaque.png" -o "$work/op.ppm" && [ "$(tail -c 3 "$work/op.ppm" | od -An -tu1 | xargs)" = "1 2 3" ] ||
  fail "opaque alpha dropped for PPM"
"$lumo" decode "$data/basn2c08.png" -o "$work/gray.pgm" --gray && [ "$(head -1 "$work/gray.pgm")" = P5 ] ||
  fail "--gray into PGM"
"$lumo" decode "$data/basn6a08.png" -o "$work/bg.pnm" --background ffffff && [ "$(head -1 "$work/bg.pnm")" = P6 ] ||
  fail "--background into PNM"

finish
