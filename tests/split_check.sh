#!/usr/bin/env bash
# CI: the split's project of real programs rebuilds them: `make check` on the bench's data image
# and on every executable of the console corpus (header included).
# usage: tests/split_check.sh SPLIT-WRITE IMAGES-FOLDER CORPUS-FOLDER
set -euo pipefail
SPLIT="$1" IMAGES="$2" CORPUS="$3"
command -v mipsel-linux-gnu-gcc >/dev/null || { echo "split_check: skipped: no mipsel cross compiler"; exit 77; }
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
n=0 failed=0
check() { # NAME ARGS...
  local name="$1"; shift
  local dir="$WORK/$name"
  if ! "$SPLIT" "$dir" "$@" >/dev/null || ! make -s -j4 -C "$dir" check >"$WORK/log" 2>&1; then
    echo "split_check: $name: make check failed"; grep -v warning "$WORK/log" | tail -5; failed=$((failed + 1))
  fi
  n=$((n + 1))
  rm -rf "$dir"
}
if [ -f "$IMAGES/data_stb.bin" ]; then
  check data_stb -l -b 0x80010000 "$IMAGES/data_stb.bin"
else
  echo "split_check: $IMAGES/data_stb.bin is absent (bench/make_images.sh): not checked"
fi
if [ -d "$CORPUS" ]; then
  for exe in "$CORPUS"/*.exe; do
    [ -f "$exe" ] && check "$(basename "$exe" .exe)" "$exe"
  done
else
  echo "split_check: $CORPUS is absent: the corpus is not checked"
fi
[ "$n" -gt 0 ] || { echo "split_check: skipped: neither the bench image nor the corpus is at hand"; exit 77; }
echo "split_check: $((n - failed)) of $n projects rebuild their bytes"
[ "$failed" -eq 0 ]
