#!/usr/bin/env bash
# Precision and recall of the analysis, per kind, on the analysis images (bench/make_images.sh,
# bench/make_newlib.sh), scored against the truth their ELF files hold (bench/accuracy.py).
#
# usage: bench/accuracy.sh [--check] [NAME...]   (default: every data_*.elf of IMAGES)
#   BUILD=build/default        where vorentix-analysis-dump was built
#   IMAGES=bench/work/images   where the images are
#   --check   exit 1 when a figure falls below the floor accuracy.py keeps (the goals it prints are higher)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${BUILD:-build/default}"
IMAGES="${IMAGES:-bench/work/images}"
DUMP="$BUILD/vorentix-analysis-dump"
CHECK=()
if [ "${1:-}" = "--check" ]; then CHECK=(--check); shift; fi
[ -x "$DUMP" ] || { echo "missing $DUMP: build the project first" >&2; exit 1; }
NAMES=("$@")
if [ ${#NAMES[@]} -eq 0 ]; then
  for elf in "$IMAGES"/data_*.elf; do [ -f "$elf" ] && NAMES+=("$(basename "$elf" .elf)"); done
fi
[ ${#NAMES[@]} -gt 0 ] || { echo "no analysis images in $IMAGES: run bench/make_images.sh" >&2; exit 1; }
TMP="$(mktemp)"; trap 'rm -f "$TMP"' EXIT
STATUS=0
for name in "${NAMES[@]}"; do
  echo "== $name ($(stat -L -c %s "$IMAGES/$name.bin") bytes)"
  "$DUMP" "$IMAGES/$name.bin" 80010000 -l > "$TMP"
  python3 bench/accuracy.py "$IMAGES/$name.elf" "$IMAGES/$name.map" "$IMAGES/$name.bin" "$TMP" "${CHECK[@]}" || STATUS=1
done
exit $STATUS
