#!/usr/bin/env bash
# CI: installs the core as a library (cmake --install) into a scratch prefix, builds the example
# program examples/analyse-buffer against the installed CMake package, as another project would,
# and runs it: it must find the two functions of the program it holds in memory.
# usage: scripts/library-test.sh [build-folder]   (default: build/default, built)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${1:-build/default}"
SCRATCH="$(mktemp -d)"
trap 'rm -rf "$SCRATCH"' EXIT

fail() { echo "library-test: FAIL: $*" >&2; exit 1; }

cmake --install "$BUILD" --prefix "$SCRATCH/prefix" >/dev/null
for f in lib/cmake/vorentix/vorentixConfig.cmake lib/libvorentix_analysis.a include/vorentix/analysis/Analysis.h \
  include/vorentix/vorentix/vorentix.h; do
  [ -f "$SCRATCH/prefix/$f" ] || fail "the install has no $f"
done
cmake -S examples/analyse-buffer -B "$SCRATCH/example" -DCMAKE_PREFIX_PATH="$SCRATCH/prefix" >/dev/null ||
  fail "the example does not configure against the installed package"
cmake --build "$SCRATCH/example" >/dev/null || fail "the example does not build against the installed package"
out="$("$SCRATCH/example/analyse-buffer")" || fail "the example failed: $out"
grep -qx "2 functions" <<<"$out" || fail "the example found other functions: $out"
grep -qx "function 80010028-8001002F" <<<"$out" || fail "the example did not find add_one: $out"
grep -qx "  80010008  jal     0x80010028  (a call)" <<<"$out" || fail "the example's call is not decoded as one: $out"
echo "library-test: the example builds against the installed package and finds its functions"
