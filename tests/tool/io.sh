#!/usr/bin/env bash
# io.sh -- the lumo tool's inputs and conventions: bad arguments, endless input, "-", statuses, -q, progress
# Usage: io.sh LUMO_BINARY DATA_DIR
. "$(dirname "$0")/common.bash" "$@"
cd "$work" || exit 1

good=$data/basn0g01.png
good2=$data/basn2c08.png
printf 'P5\n2 2\n255\n\001\002\003\004' >img.pgm
mkdir adir
mkfifo idle.fifo
ln -s loop loop
ln -s nowhere dangling

# Each subcommand with one input argument and whatever else it needs, under
# a time limit: a hang is a failure, not a stuck test.
run_sub() {  # SUB INPUT [OPTION...]; returns the tool's status
  local sub=$1 input=$2
  shift 2
  local run=(timeout 20 "$lumo" "$sub" "$@")
  case $sub in
    info | check) "${run[@]}" "$input" ;;
    decode) "${run[@]}" "$input" -o out.pnm ;;
    encode | recompress) "${run[@]}" "$input" -o out.png ;;
    montage) "${run[@]}" "$input" -o sheet.png ;;
  esac
}
# Writes to a FIFO in the background, giving up if nobody ever reads it.
feed() {  # FIFO COMMAND...
  local fifo=$1
  shift
  timeout 30 bash -c '"${@:2}" >"$1" 2>/dev/null' - "$fifo" "$@" &
}
subs=(info check decode encode recompress montage)

# --- Bad arguments: "NAME: error: REASON" on stderr, status 1, no abort. ---
bad_inputs=(
  "adir|is a directory"
  "nosuch.png|no such file or directory"
  "loop|too many levels of symbolic links"
  "dangling|no such file or directory"
  "idle.fifo|nothing is writing to this FIFO"
)
if [ "$(id -u)" -ne 0 ]; then  # root reads any file
  cp "$good" locked.png && chmod 000 locked.png
  bad_inputs+=("locked.png|permission denied")
fi
for sub in "${subs[@]}"; do
  for entry in "${bad_inputs[@]}"; do
    name=${entry%%|*} reason=${entry#*|}
    run_sub "$sub" "$name" >out.txt 2>err.txt
    status=$?
    [ "$status" -eq 1 ] || fail "$sub $name: status $status, want 1"
    if [ "$sub" = info ]; then  # info reports inside its own output
      grep -qF "$reason" out.txt err.txt || fail "info $name: no '$reason'"
    else
      grep -qxF "$name: error: $reason" err.txt || fail "$sub $name: stderr is '$(cat err.txt)'"
    fi
    grep -q "terminate\|Abort" err.txt && fail "$sub $name aborted"
  done
done

# A name is printed escaped: a file name cannot move the cursor or forge a line.
esc_name=$(printf 'x\033[2J\nforged.png')
for sub in "${subs[@]}"; do
  run_sub "$sub" "$esc_name" >out.txt 2>err.txt
  grep -qF 'x\x1b[2J\nforged.png: error: no such file or directory' out.txt err.txt ||
    fail "$sub: name not escaped: $(cat out.txt err.txt | od -c | head -3)"
  LC_ALL=C grep -q "$(printf '\033')" out.txt err.txt && fail "$sub: an escape reached the terminal"
done

# A bad argument among good ones: reported, and the run goes on with the next
# file; results printed before it are not lost when stdout is a pipe.
"$lumo" check "$good" adir "$good2" 2>err.txt | cat >out.txt
grep -qxF "$good: OK" out.txt && grep -qxF "$good2: OK" out.txt || fail "check stops at a directory"
grep -qF "3 files checked: 2 valid, 1 invalid" out.txt || fail "check summary: $(tail -1 out.txt)"
"$lumo" montage "$good" adir "$good2" -o sheet.png >out.txt 2>err.txt
[ $? -eq 1 ] || fail "montage with a directory: status"
grep -qxF "adir: error: is a directory" err.txt && "$lumo" check -q sheet.png ||
  fail "montage does not go on past a directory"
# A file that vanishes during the run: the FIFO's writer removes the next
# file before it writes, so the tool finds it gone when it gets there.
cp "$good2" vanishing.png
mkfifo feed.fifo
feed feed.fifo bash -c 'rm vanishing.png; cat "$1"' - "$good"
"$lumo" check feed.fifo vanishing.png "$good2" >out.txt 2>err.txt
wait
grep -qxF "feed.fifo: OK" out.txt && grep -qxF "$good2: OK" out.txt &&
  grep -qxF "vanishing.png: error: no such file or directory" err.txt || fail "vanished file: $(cat out.txt err.txt)"

# --- Input read as needed: endless or huge input answered at once, memory bounded. ---
# A sanitizer runtime reserves far more address space than any cap allows.
capped() { if ldd "$lumo" | grep -q libasan; then "$@"; else (ulimit -v 200000; "$@"); fi; }
truncate -s 300M zeros.bin  # sparse: costs no disk
mkfifo endless.fifo
for entry in "check|Not a PNG file" "decode|Not a PNG file" "montage|Not a PNG file" \
  "encode|not a Netpbm file" "recompress|Not a PNG file" "info|error: Not a PNG file"; do
  sub=${entry%%|*} reason=${entry#*|}
  for input in /dev/zero zeros.bin endless.fifo; do
    [ "$input" = endless.fifo ] && feed endless.fifo cat /dev/zero
    capped run_sub "$sub" "$input" >out.txt 2>err.txt
    status=$?
    [ "$status" -eq 1 ] || fail "$sub $input: status $status, want 1"
    case $sub in
      info) grep "^$input: " out.txt | grep -qF "$reason" || fail "info $input: $(cat out.txt err.txt)" ;;
      *) grep -qF "$input: error: $reason" out.txt err.txt || fail "$sub $input: $(cat err.txt)" ;;
    esac
    wait
  done
done
# A header claiming 1,000,000 x 1,000,000 interlaced pixels with 2,000 rows of
# zeros in the first pass (about 250 KB): check keeps no raster, so it
# answers within the cap; the data simply ends too soon.
"${py:-python3}" - <<'PY'
import struct, zlib
def chunk(t, d): return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d))
row = b'\0' * (1 + 125000)
z = zlib.compressobj(9)
data = b''.join(z.compress(row) for _ in range(2000)) + z.flush(zlib.Z_SYNC_FLUSH)
open('forged.png', 'wb').write(b'\x89PNG\r\n\x1a\n'
    + chunk(b'IHDR', struct.pack('>IIBBBBB', 1000000, 1000000, 8, 0, 0, 0, 1))
    + chunk(b'IDAT', data) + chunk(b'IEND', b''))
PY
capped run_sub check forged.png >out.txt 2>err.txt
[ $? -eq 1 ] && grep -qF "forged.png: error: Not enough image data" out.txt ||
  fail "check of a forged interlaced size: $(cat out.txt err.txt)"
# A PNG signature followed by endless zeros: refused at the first chunk.
mkfifo sig.fifo
feed sig.fifo bash -c 'printf "\211PNG\r\n\032\n"; cat /dev/zero'
capped run_sub check sig.fifo >out.txt 2>&1
[ $? -eq 1 ] && grep -q "sig.fifo: error" out.txt || fail "signature then zeros: $(cat out.txt)"
wait

# --- "-" is standard input wherever an input file goes. ---
"$lumo" decode "$good2" -o want.pnm
"$lumo" decode - -o got.pnm <"$good2" && cmp -s want.pnm got.pnm || fail "decode -"
"$lumo" decode --rgba16 - -o got16.pam <"$good2" || fail "decode --rgba16 -"
cat "$good" | "$lumo" check - | grep -qxF -- "-: OK" || fail "check - from a pipe"
"$lumo" check - <"$good" | grep -qxF -- "-: OK" || fail "check - from a file"
"$lumo" check - </dev/null 2>&1 | grep -qF -- "-: error: unexpected end of file" || fail "check - of nothing"
"$lumo" montage - "$good" -o sheet.png <"$good2" >/dev/null && "$lumo" check -q sheet.png || fail "montage -"
"$lumo" info - <"$good" | grep -q "^-: 32x32" || fail "info -"
"$lumo" encode - -o enc.png <img.pgm && "$lumo" check -q enc.png || fail "encode -"
"$lumo" recompress - -o rec.png <"$good2" >/dev/null && "$lumo" check -q rec.png || fail "recompress -"

# --- Exit statuses: 0 success, 1 invalid file or failed operation, 2 usage. ---
statuses=(
  "0|check $good"
  "0|check --help"
  "1|check $good $data/xcrn0g04.png"
  "1|decode $data/xcsn0g01.png -o x.pnm"
  "2|"
  "2|nosuch"
  "2|check"
  "2|check --nosuch $good"
  "2|decode $good"
  "2|decode $good -o x.pnm --gamma 0"
  "2|decode $good -o x.pnm --gamma -3"
  "2|decode $good -o x.pnm --gamma abc"
  "2|encode img.pgm -o x.png --gamma 0"
  "2|encode img.pgm -o x.png --level 10"
  "2|encode img.pgm -o x.png --level -1"
  "2|encode img.pgm -o x.png --srgb 4"
  "2|encode img.pgm -o x.png --filter bogus"
  "2|montage $good -o x.png --columns 0"
  "2|montage $good -o x.png --columns x"
  "2|montage $good -o x.png --cell 4"
  "2|montage $good -o x.png --cell 5000"
  "2|decode $good -o x.pnm --background nothex"
)
for entry in "${statuses[@]}"; do
  want=${entry%%|*} args=${entry#*|}
  # shellcheck disable=SC2086 # the arguments are words
  "$lumo" $args >/dev/null 2>&1
  got=$?
  [ "$got" -eq "$want" ] || fail "lumo $args: status $got, want $want"
done
out=$("$lumo" --version) || fail "--version status"
lib=$(sed -n 's/^#define LUMO_LIBLUMO_VER_STRING "\(.*\)"/\1/p' "$top/../../include/lumo.h" 2>/dev/null)
grep -qE "^lumo [0-9.]+ \(liblumo [0-9.]+\)$" <<<"$out" || fail "--version says '$out'"
[ -z "$lib" ] || grep -qF "liblumo $lib" <<<"$out" || fail "--version lacks liblumo $lib"

# --- -q: nothing but errors, on every subcommand. ---
# A text chunk with a bad CRC is a warning, and warnings are not errors.
cp "$data/ct1n0g04.png" warn.png
at=$(grep -obUa tEXt warn.png | head -1 | cut -d: -f1)
len=$(od -An -tu1 -j $((at - 4)) -N4 warn.png | awk '{print $1*16777216 + $2*65536 + $3*256 + $4}')
printf '\377' | dd of=warn.png bs=1 seek=$((at + 4 + len)) conv=notrunc status=none
"$lumo" decode warn.png -o x.pnm 2>err.txt && grep -q "warn.png: warning: " err.txt ||
  fail "decode does not warn: $(cat err.txt)"
for sub in "${subs[@]}"; do
  input=$good
  case $sub in encode) input=img.pgm ;; decode | montage) input=warn.png ;; esac
  run_sub "$sub" "$input" -q >out.txt 2>err.txt || fail "$sub -q: status"
  [ -s out.txt ] || [ -s err.txt ] && fail "$sub -q printed: $(cat out.txt err.txt)"
  run_sub "$sub" adir -q >out.txt 2>err.txt && fail "$sub -q adir: status 0"
  grep -q "adir" out.txt err.txt || fail "$sub -q hides the error"
done
"$lumo" check -q "$good" "$data/xcrn0g04.png" >out.txt
grep -q "xcrn0g04.png: error" out.txt && ! grep -q "$good" out.txt && [ "$(wc -l <out.txt)" -eq 1 ] ||
  fail "check -q prints more than the error: $(cat out.txt)"

# --- The progress line: erased before any message, within the terminal's
# width, and never on a pipe. ---
if script -qec true /dev/null >/dev/null 2>&1; then
  for cols in 12 40; do
    script -qec "stty cols $cols; '$lumo' check '$good' adir '$good2' missing.png" /dev/null >tty.txt
    # Cut at carriage returns, the output is a sequence of pieces: a
    # progress line begins by erasing the line and is narrower than the
    # terminal (so it never wraps); a message never shares a piece with
    # progress text (it was erased first), and no progress line is ever
    # left behind by a newline.
    awk -v RS='\r' -v cols="$cols" -v esc="$(printf '\033')" '
      function progress(p) { return p ~ (" [0-9]/4(,|$)") }
      progress($0) {
        drawn++
        if (substr($0, 1, 3) != esc "[K") print "progress line drawn without erasing: " $0
        if (length($0) - 3 >= cols) print "progress line wider than " cols " columns: " $0
      }
      progress($0) && /(: error: |: OK| checked: )/ { print "message glued to a progress line: " $0 }
      $0 ~ /^\n/ && progress(prev) { print "progress line left behind: " prev }
      { prev = $0 }
      END { if (!drawn) print "no progress line on a terminal" }' tty.txt >problems.txt
    [ -s problems.txt ] && fail "$cols columns: $(cat -v problems.txt)"
  done
else
  echo "skip: progress line (no 'script' to make a terminal)"
fi
"$lumo" check "$good" "$good2" 2>err.txt >/dev/null
[ -s err.txt ] && fail "progress on a pipe: $(cat -v err.txt)"

finish
