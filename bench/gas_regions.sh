#!/usr/bin/env bash
# Times --format gas over an image without a .def and with one of N DATA regions spread over it
# (64 bytes every image/N), best of three, for each build given: the source must stay linear in the
# number of regions (at most 3 times the run without a .def).
#
# usage: bench/gas_regions.sh IMAGE N BUILD...
set -euo pipefail
img="${1:?IMAGE}"; n="${2:?N}"; shift 2
work="$(mktemp -d)"; trap 'rm -rf "$work"' EXIT
size=$(stat -c %s "$img")
python3 -c 'import sys
n, size = int(sys.argv[1]), int(sys.argv[2]); step = size // n // 16 * 16
for i in range(n): print("DATA %08X %08X" % (0x80010010 + i * step, 0x8001004F + i * step))' "$n" "$size" > "$work/regions.def"
: > "$work/empty.def"
best() { # CLI DEF
  local t best=""
  for _ in 1 2 3; do
    t=$( { /usr/bin/time -f %e "$1" -q -l -b 80010000 --format gas -d "$2" -o "$work/out.s" "$img" 2>&1 >/dev/null; } | tail -1)
    if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
  done
  echo "$best"
}
for build in "$@"; do
  cli="$build/vorentix-cli"; [ -x "$cli" ] || cli="$build/cli/vorentix-cli"
  without=$(best "$cli" "$work/empty.def"); with=$(best "$cli" "$work/regions.def")
  echo "$build: $(basename "$img"), no .def ${without} s, $n DATA regions ${with} s, ratio $(awk -v a="$with" -v b="$without" 'BEGIN { printf "%.2f", a / b }')"
done
