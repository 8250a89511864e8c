#!/usr/bin/env bash
# The split's speed: the project of the 32 MiB image against the listing run of it (alternating,
# median of ROUNDS), and of the 8 MiB image against spimdisasm's singleFileDisasm of it, side by
# side. spimdisasm and rabbitizer are looked for with PYTHONPATH (e.g. their sources from
# ../shared/tools, rabbitizer built with `python3 setup.py build_ext --inplace`); without them
# that part is skipped. Output folders go to $TMPDIR (a tmpfs keeps the disk out of the figure).
# usage: bench/split_speed.sh [BUILD-FOLDER]   (IMAGES=..., ROUNDS=3)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${1:-build/default}" IMAGES="${IMAGES:-bench/work/images}" ROUNDS="${ROUNDS:-3}"
WORK="$(mktemp -d "${TMPDIR:-/tmp}/split_speed.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT
seconds() { local t0 t1; t0=$(date +%s.%N); "$@" >/dev/null 2>&1; t1=$(date +%s.%N); echo "$t1 - $t0" | bc; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
: > "$WORK/split" ; : > "$WORK/listing"
for r in $(seq 1 "$ROUNDS"); do
  rm -rf "$WORK/p"
  seconds "$BUILD/vorentix-cli" -q --split "$WORK/p" -l -b 0x80010000 "$IMAGES/img_32m.bin" >> "$WORK/split"
  seconds "$BUILD/vorentix-cli" -q -l -b 0x80010000 -o "$WORK/l.asm" "$IMAGES/img_32m.bin" >> "$WORK/listing"
done
s=$(median < "$WORK/split") l=$(median < "$WORK/listing")
printf '32 MiB: split %.2f s, listing %.2f s: split/listing %.1f (goal at most 2.5)\n' "$s" "$l" "$(echo "$s / $l" | bc -l)"
if python3 -c 'import spimdisasm, rabbitizer' 2>/dev/null; then
  rm -rf "$WORK/p"
  s8=$(seconds "$BUILD/vorentix-cli" -q --split "$WORK/p" -l -b 0x80010000 "$IMAGES/img_8m.bin")
  sp=$(seconds python3 -m spimdisasm singleFileDisasm "$IMAGES/img_8m.bin" "$WORK/spim" --vram 0x80010000 \
    --endian little --instr-category r3000gte)
  printf '8 MiB: split %.2f s, spimdisasm %.1f s: spimdisasm/split %.0f (goal at least 100)\n' "$s8" "$sp" \
    "$(echo "$sp / $s8" | bc -l)"
else
  echo "8 MiB: spimdisasm and rabbitizer are not importable (PYTHONPATH): not compared"
fi
