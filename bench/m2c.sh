#!/usr/bin/env bash
# m2c on the split: every function file of the projects of data_stb and data_newlib through m2c
# (../shared/tools), with the segment's .rodata files for a function that uses a jump table.
# Prints per image clean / warning / M2C_ERROR / error counts and the causes, most common first.
# usage: bench/m2c.sh [BUILD-FOLDER]   (default: build/default; IMAGES=... for the images)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${1:-build/default}"
IMAGES="${IMAGES:-bench/work/images}"
WORK="$(mktemp -d "${TMPDIR:-/tmp}/m2c.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT
tar -xzf "$(ls ../shared/tools/m2c-*.tar.gz | head -1)" -C "$WORK"
M2C="$WORK/m2c"
for image in data_stb data_newlib; do
  [ -f "$IMAGES/$image.bin" ] || { echo "$image: $IMAGES/$image.bin is absent (bench/make_images.sh)"; continue; }
  dir="$WORK/$image"
  "$BUILD/vorentix-cli" -q --split "$dir" -l -b 0x80010000 "$IMAGES/$image.bin" >/dev/null
  make -s -j4 -C "$dir" check 2>/dev/null | sed "s/^/$image: /"
  find "$dir/asm/$image" -maxdepth 1 -name '*.s' | sort |
    xargs -P "$(nproc)" -I{} sh -c 'if grep -q jtbl_ "$1"; then bench/m2c_one.sh "$2" "$1" "$3"/asm/$4/data/*.rodata.s; else bench/m2c_one.sh "$2" "$1"; fi' _ {} "$M2C" "$dir" "$image" \
    > "$WORK/$image.m2c"
  total=$(wc -l < "$WORK/$image.m2c")
  ok=$(grep -c -E '^(clean|warning) ' "$WORK/$image.m2c" || true)
  echo "$image: $total functions: $(cut -d' ' -f1 "$WORK/$image.m2c" | sort | uniq -c | awk '{printf "%s %s, ", $2, $1}')decompiled without error: $ok ($(( 1000 * ok / total / 10 )).$(( 1000 * ok / total % 10 ))%)"
  for kind in warning M2C_ERROR error; do
    grep "^$kind " "$WORK/$image.m2c" | cut -d' ' -f3- | sed -E 's/func_[0-9A-F]{8}|\.L[0-9A-F]{8}|\$[a-z0-9]+/X/g' |
      sort | uniq -c | sort -rn | head -5 | sed "s/^/  $kind: /"
  done
done
