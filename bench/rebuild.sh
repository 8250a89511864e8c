#!/usr/bin/env bash
# Writes the assembler source of an image, rebuilds it with GNU as and ld where it was linked
# and 1 MiB higher, and compares both with the expected bytes.
#
# usage: bench/rebuild.sh [-B] IMAGE [BASE] [-- extra vorentix-cli options]
#   -B          the image is big-endian (default: little-endian)
#   BASE        address of the image's first byte, hexadecimal (default 80010000)
#   BUILD=build/default      where vorentix-cli was built
#   OUT=/tmp/vorentix-rebuild  where the source and the rebuilt files go
#   SHIFTED=FILE  the compiler's own link of the same objects at BASE + 0x100000, cut as the
#               image was (default: IMAGE less .bin plus .shift.bin, when it exists; none: no
#               comparison)
#   MAX_SHIFTED_WORDS=N  fail when more than N words differ from it (default: only report)
# Prints the identical rebuild's verdict and, with a shifted reference, the count of words
# that differ from it (each one a reference the source failed to symbolise or symbolised
# wrongly). Exits 1 when the identical rebuild differs, or the shifted one by more than allowed.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${BUILD:-build/default}"
OUT="${OUT:-/tmp/vorentix-rebuild}"
ORDER=EL
if [ "${1:-}" = -B ]; then ORDER=EB; shift; fi
IMG="${1:?usage: bench/rebuild.sh [-B] IMAGE [BASE] [-- options]}"; shift
BASE=80010000
if [ $# -gt 0 ] && [ "$1" != -- ]; then BASE=$1; shift; fi
[ "${1:-}" = -- ] && shift
SHIFTED="${SHIFTED:-${IMG%.bin}.shift.bin}"
CLI="$BUILD/vorentix-cli"
for t in mipsel-linux-gnu-as mipsel-linux-gnu-ld mipsel-linux-gnu-objcopy; do
  command -v $t >/dev/null || { echo "missing $t (binutils-mipsel-linux-gnu)" >&2; exit 2; }
done
[ -x "$CLI" ] || { echo "missing $CLI: build first" >&2; exit 2; }
mkdir -p "$OUT"
SRC="$OUT/$(basename "${IMG%.bin}").s"
ORDER_OPT=(); LD_ORDER=()
[ $ORDER = EL ] && ORDER_OPT=(-l) || LD_ORDER=(-EB)

t0=$(date +%s%N)
"$CLI" -q --format gas "${ORDER_OPT[@]}" -b "$BASE" -o "$SRC" "$@" "$IMG"
t1=$(date +%s%N)
echo "source: $SRC ($(( (t1 - t0) / 1000000 )) ms, $(wc -l < "$SRC") lines," \
     "$(grep -c '^/\* [0-9A-F]\{8\} [0-9A-F]\{8\} \*/  \.word 0x[0-9a-f]*  /\*' "$SRC" || true) code words as .word)"

# build ADDRESS NAME: the README's three commands, linked at ADDRESS.
build() {
  mipsel-linux-gnu-as -march=r3000 -$ORDER -o "$OUT/$2.o" "$SRC"
  mipsel-linux-gnu-ld "${LD_ORDER[@]}" -nostdlib -Ttext=0x$1 -e 0x$1 -o "$OUT/$2.elf" "$OUT/$2.o"
  mipsel-linux-gnu-objcopy -O binary -R .reginfo -R .MIPS.abiflags -R .gnu.attributes -R .pdr \
    "$OUT/$2.elf" "$OUT/$2.bin"
}
# differing FILE FILE: words that differ (over the shorter length) plus words one has beyond the other.
differing() {
  cmp -l "$1" "$2" 2>/dev/null | awk '{ w[int(($1 - 1) / 4)] = 1 } END { print length(w) }' || true
}

build "$BASE" same
words=$(( $(stat -c %s "$IMG") / 4 ))
if cmp -s "$OUT/same.bin" "$IMG"; then
  echo "identical rebuild at $BASE: identical ($words words)"
  same=0
else
  echo "identical rebuild at $BASE: DIFFERS in $(differing "$OUT/same.bin" "$IMG") of $words words" \
       "(sizes $(stat -c %s "$OUT/same.bin") and $(stat -c %s "$IMG"))"
  same=1
fi

SHIFT=$(printf '%08X' $(( 0x$BASE + 0x100000 )))
MAX="${MAX_SHIFTED_WORDS:-}"
if ! build "$SHIFT" shifted 2> "$OUT/shifted.log"; then
  echo "shifted rebuild at $SHIFT: ld refused it ($(grep -c 'truncated' "$OUT/shifted.log" || true) relocations" \
       "out of range, see $OUT/shifted.log)"
  [ -z "$MAX" ] || same=1
elif [ "$SHIFTED" != none ] && [ -f "$SHIFTED" ]; then
  n=$(differing "$OUT/shifted.bin" "$SHIFTED")
  # Sizes differ too when the source lost or gained bytes.
  [ "$(stat -c %s "$OUT/shifted.bin")" = "$(stat -c %s "$SHIFTED")" ] || n="$n (and the sizes differ)"
  echo "shifted rebuild at $SHIFT: $n of $words words differ from $SHIFTED" \
       "($(awk -v n="${n%% *}" -v w="$words" 'BEGIN { printf "%.3f", 100 * n / w }')%)"
  if [ -n "$MAX" ] && { [ "${n%% *}" -gt "$MAX" ] || [ "$n" != "${n%% *}" ]; }; then
    echo "shifted rebuild: more than $MAX words differ" >&2
    same=1
  fi
else
  echo "shifted rebuild at $SHIFT: linked; no reference $SHIFTED to compare with"
fi
exit $same
