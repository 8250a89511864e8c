#!/usr/bin/env bash
# The CTests ExportRoundTrip*: every export of an image checked with the GNU tools.
#   - readelf names every function of the symbol file at its address with its size;
#   - objcopy -O binary of the ELF gives back the span's bytes exactly;
#   - the symbol file read back with --symbols and written again is identical;
#   - nm of the ELF read with --symbols names every function, with no message.
# Skipped (exit 77, with the reason) where the images or the cross binutils are missing.
#
# usage: tests/export_roundtrip.sh CLI images DEFAULT_IMAGES   (the bench's data images, or $VORENTIX_IMAGES)
#        tests/export_roundtrip.sh CLI psx PSX_FOLDER          (every executable of PSX_FOLDER/corpus)
set -euo pipefail
CLI=$1 KIND=$2
for tool in readelf objcopy nm; do
  command -v "mipsel-linux-gnu-$tool" >/dev/null ||
    { echo "skipped: mipsel-linux-gnu-$tool is missing (binutils-mipsel-linux-gnu)"; exit 77; }
done
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
failures=0 checked=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# check NAME IMAGE [run options]
# Whether a run said anything but the warning that the big-endian reading of a
# little-endian image draws on purpose.
said() { grep -v "warning: the span decodes markedly better" "$1" | grep -q .; }

check() {
  local name=$1 img=$2; shift 2
  local w="$WORK/$name"
  "$CLI" -q --format symbols "$@" -o "$w.txt" "$img" 2>"$w.err" || { fail "$name: --format symbols: $(cat "$w.err")"; return; }
  "$CLI" -q --format elf "$@" -o "$w.elf" "$img" 2>>"$w.err" || { fail "$name: --format elf: $(cat "$w.err")"; return; }
  ! said "$w.err" || fail "$name: messages: $(head -3 "$w.err")"

  # Every function, as readelf lists it: "ADDRESS SIZE NAME".
  sed -n 's/^\([^ ]*\) = 0x\([0-9A-F]*\); \/\/ type:func size:0x\([0-9A-F]*\)$/\2 \3 \1/p' "$w.txt" |
    awk 'function hex(s,  n, i) { n = 0; for (i = 1; i <= length(s); i++) n = n * 16 + index("0123456789ABCDEF", substr(s, i, 1)) - 1; return n }
         { printf "%s %d %s\n", tolower($1), hex($2), $3 }' | sort >"$w.funcs"
  mipsel-linux-gnu-readelf -sW "$w.elf" | awk '$4 == "FUNC" { print $2, $3, $8 }' | sort >"$w.readelf"
  [ -s "$w.funcs" ] || echo "note: $name: the run found no function"
  cmp -s "$w.funcs" "$w.readelf" ||
    fail "$name: readelf's functions differ from the symbol file's: $(diff "$w.funcs" "$w.readelf" | head -4)"

  # The span's bytes: the file offsets --info gives an executable, else the options' own.
  local span from to
  span=$("$CLI" --info "$@" "$img" | sed -n 's/^span: *\([0-9A-F]*\)-\([0-9A-F]*\) .*/\1 \2/p')
  read -r from to <<<"$span"
  [ -n "$from" ] || { from=0; to=$(printf '%X' $(( $(stat -c %s "$img") - 1 ))); }
  dd if="$img" of="$w.span" iflag=skip_bytes,count_bytes bs=64K skip=$(( 0x$from )) count=$(( 0x$to - 0x$from + 1 )) \
    status=none
  mipsel-linux-gnu-objcopy -O binary "$w.elf" "$w.bin"
  cmp -s "$w.bin" "$w.span" || fail "$name: objcopy -O binary differs from the span ($(stat -c %s "$w.bin") bytes)"

  "$CLI" -q --format symbols "$@" --symbols "$w.txt" -o "$w.again.txt" "$img" 2>"$w.err2" || fail "$name: read back"
  cmp -s "$w.txt" "$w.again.txt" || fail "$name: written again, differs: $(diff "$w.txt" "$w.again.txt" | head -4)"
  ! said "$w.err2" || fail "$name: read back: $(head -3 "$w.err2")"

  mipsel-linux-gnu-nm "$w.elf" >"$w.nm"
  "$CLI" -q --format symbols "$@" --symbols "$w.nm" -o "$w.nm.txt" "$img" 2>"$w.err3" || fail "$name: nm read"
  ! said "$w.err3" || fail "$name: nm read: $(head -3 "$w.err3")"
  local missing
  missing=$(grep ' // type:func' "$w.txt" | sed 's/ size:.*//' | grep -vxF -f <(sed 's/ size:.*//' "$w.nm.txt") | head -3 || true)
  [ -z "$missing" ] || fail "$name: functions nm's names lost: $missing"
  checked=$((checked + 1))
}

case $KIND in
images)
  DIR="${VORENTIX_IMAGES:-$3}"
  for n in data_stb data_full data_newlib; do
    [ -f "$DIR/$n.bin" ] && check "$n" "$DIR/$n.bin" -l -b 80010000
    [ -f "$DIR/$n.elf" ] && check "$n.elf" "$DIR/$n.elf"
    # Read as big-endian, the same bytes are other words: every export must hold as well.
    [ "$n" = data_stb ] && [ -f "$DIR/$n.bin" ] && check "$n.be" "$DIR/$n.bin" -b 80010000
  done
  [ $checked -gt 0 ] ||
    { echo "skipped: no data image in $DIR (bench/make_images.sh builds them; VORENTIX_IMAGES names another folder)"; exit 77; }
  ;;
psx)
  DIR="$3/corpus"
  compgen -G "$DIR/*.exe" >/dev/null || { echo "skipped: no executables in $DIR"; exit 77; }
  for f in "$DIR"/*.exe "$DIR"/*.elf; do
    check "$(basename "$f")" "$f"
  done
  ;;
esac
echo "$checked images checked, $failures failures"
[ $failures -eq 0 ]
