#!/usr/bin/env bash
# CI: the split's project of real programs rebuilds them: `make check` on the bench's data image
# and on every executable of the console corpus (header included) and its ELF files, each split
# the same when split again from its manifest (as is the 1 MiB image of random words); and one function at a time:
# data_stb's six stb_divide functions replaced by their C (their INCLUDE_ASM lines by the
# header's implementation), compiled with the image's flags, still give its bytes, while other
# flags do not; and the rodata migration of a function with strings of its own (a small image).
# usage: tests/split_check.sh VORENTIX-CLI IMAGES-FOLDER CORPUS-FOLDER
set -euo pipefail
CLI="$1" IMAGES="$2" CORPUS="$3"
split() { "$CLI" -q --split "$@"; } # DIR [run options] IMAGE
command -v mipsel-linux-gnu-gcc >/dev/null || { echo "split_check: skipped: no mipsel cross compiler"; exit 77; }
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
n=0 failed=0
# A first split writes what a split again from its manifest and unchanged .def writes: every file
# the same (the first reads back the .def it suggested, as the later one reads it).
split_twice() { # DIR ARGS...
  local dir="$1" rc=0
  shift
  split "$dir" "$@" >"$WORK/log" 2>&1 || return 1
  cp -a "$dir" "$dir.first"
  split "$dir" >"$WORK/log" 2>&1 && diff -r "$dir.first" "$dir" >"$WORK/log" 2>&1 || rc=1
  rm -rf "$dir.first"
  return "$rc"
}
not_twice() { # NAME
  echo "split_check: $1: the split failed, or split again from its own .def wrote other files"
  head -5 "$WORK/log"; failed=$((failed + 1))
}
check() { # NAME ARGS...
  local name="$1"; shift
  local dir="$WORK/$name"
  if ! split_twice "$dir" "$@"; then
    not_twice "$name"
  elif ! make -s -j4 -C "$dir" check >"$WORK/log" 2>&1; then
    echo "split_check: $name: make check failed"; grep -v warning "$WORK/log" | tail -5; failed=$((failed + 1))
  fi
  n=$((n + 1))
  rm -rf "$dir"
}
# The bench's flags (bench/image_lib.sh); stb's headers need no libc beyond INT_MIN.
STB_CFLAGS="-march=r3000 -mabi=32 -msoft-float -mno-abicalls -fno-pic -G0 -O2 -w -I/usr/include/stb"
replace_divide() { # DIR MAP: the six functions' lines in their C file become the header's C
  local dir="$1" map="$2" names="stb_div_trunc stb_div_floor stb_div_eucl stb_mod_trunc stb_mod_floor stb_mod_eucl"
  local defines="" first="" name addr c
  for name in $names; do
    addr="$(awk -v n="$name" '$2 == n { print toupper(substr($1, length($1) - 7)) }' "$map")"
    [ -n "$addr" ] || return 1
    defines+="#define $name func_$addr\n"
    [ -n "$first" ] || first="$addr"
  done
  c="$(grep -l "INCLUDE_ASM(\"asm/data_stb\", func_$first);" "$dir"/src/*.c)"
  for name in $names; do
    addr="$(awk -v n="$name" '$2 == n { print toupper(substr($1, length($1) - 7)) }' "$map")"
    if [ "$addr" = "$first" ]; then
      sed -i "s|^INCLUDE_ASM(\"asm/data_stb\", func_$addr);|${defines}#define INT_MIN (-2147483647 - 1)\n#define STB_DIVIDE_IMPLEMENTATION\n#include <stb_divide.h>|" "$c"
    else
      sed -i "/^INCLUDE_ASM(\"asm\/data_stb\", func_$addr);/d" "$c"
    fi
  done
  ! grep -q "INCLUDE_ASM(\"asm/data_stb\", func_$first)" "$c"
}
if [ -f "$IMAGES/data_stb.bin" ]; then
  check data_stb -l -b 0x80010000 "$IMAGES/data_stb.bin"
  if [ -f /usr/include/stb/stb_divide.h ] && [ -f "$IMAGES/data_stb.map" ]; then
    dir="$WORK/divide"
    split "$dir" -l -b 0x80010000 "$IMAGES/data_stb.bin" >/dev/null
    n=$((n + 1))
    if ! replace_divide "$dir" "$IMAGES/data_stb.map"; then
      echo "split_check: the stb_divide functions are not where data_stb.map says"; failed=$((failed + 1))
    elif ! make -s -j4 -C "$dir" check CFLAGS="$STB_CFLAGS" >"$WORK/log" 2>&1; then
      echo "split_check: stb_divide in C: make check failed"; grep -v warning "$WORK/log" | tail -5; failed=$((failed + 1))
    elif make -s -C "$dir" clean && make -s -j4 -C "$dir" check CFLAGS="${STB_CFLAGS/-O2/-O0}" >"$WORK/log" 2>&1 ||
         ! grep -q "first difference at address" "$WORK/log"; then
      echo "split_check: stb_divide compiled with -O0 passed make check"; failed=$((failed + 1))
    fi
  else
    echo "split_check: stb_divide.h or data_stb.map is absent: the C replacement is not checked"
  fi
else
  echo "split_check: $IMAGES/data_stb.bin is absent (bench/make_images.sh): not checked"
fi
# Random words: where the analysis, given its own suggestion, draws some functions' ends anew.
if [ -f "$IMAGES/img_1m.bin" ]; then
  n=$((n + 1))
  split_twice "$WORK/img_1m" -l -b 0x80010000 "$IMAGES/img_1m.bin" || not_twice img_1m
  rm -rf "$WORK/img_1m"
fi
if [ -d "$CORPUS" ]; then
  for exe in "$CORPUS"/*.exe "$CORPUS"/*.elf; do
    [ -f "$exe" ] && check "$(basename "$exe")" "$exe"
  done
else
  echo "split_check: $CORPUS is absent: the corpus is not checked"
fi
# Rodata migration: a small image of greet (strings of its own) and sum, built with the bench's
# flags; greet in C brings its strings along into its C file's .rodata, which the script places
# where the split's .rodata piece was, the rest of that piece (the link's padding) kept as a piece.
FIXTURE="$(dirname "$0")/data/split"
mig="$WORK/migration"
mkdir -p "$mig"
mipsel-linux-gnu-gcc ${STB_CFLAGS% -I*} -c "$FIXTURE/greet.c" -o "$mig/greet.o"
mipsel-linux-gnu-gcc ${STB_CFLAGS% -I*} -c "$FIXTURE/sum.c" -o "$mig/sum.o"
printf 'SECTIONS { .text 0x80010000 : SUBALIGN(4) { *(.text) *(.rodata .rodata.*) } /DISCARD/ : { *(*) } }\n' > "$mig/image.ld"
mipsel-linux-gnu-ld -nostdlib -e 0x80010000 -T "$mig/image.ld" -o "$mig/image.elf" "$mig/greet.o" "$mig/sum.o"
mipsel-linux-gnu-objcopy -O binary -j .text "$mig/image.elf" "$mig/image.bin"
n=$((n + 1))
split "$mig/p" -l -b 0x80010000 "$mig/image.bin" >/dev/null
bytes_piece() { # ADDRESS LENGTH: the image's bytes there as a .rodata piece, written where it goes
  local file="$mig/p/asm/image/data/$(printf '%08X' "$1").rodata.s"
  { echo ".section .rodata"
    [ "$2" -gt 0 ] && od -An -v -tx1 -j $(($1 - 0x80010000)) -N "$2" "$mig/image.bin" | tr -s ' ' '\n' | grep . |
      sed 's/^/.byte 0x/'; } > "$file"
  echo "build/asm/image/data/$(printf '%08X' "$1").rodata.o(.rodata)"
}
migrate() { # greet's strings begin at the piece's first name; what lies before and behind stays
  local p="$mig/p" piece at first size end c obj lines
  piece="$(ls "$p"/asm/image/data/*.rodata.s)"
  at=$((0x$(basename "$piece" .rodata.s)))
  first=$((0x$(grep -m1 -o '^D_[0-9A-F]*' "$piece" | cut -c3-)))
  end=$((0x80010000 + $(wc -c < "$mig/image.bin")))
  c="$(grep -l 'INCLUDE_ASM("asm/image", func_80010000);' "$p"/src/*.c)"
  obj="build/src/$(basename "$c" .c).o"
  sed -i "s|^INCLUDE_ASM(\"asm/image\", func_80010000);|#define greet func_80010000\n#include \"$(realpath "$FIXTURE")/greet.c\"|" "$c"
  make -s -C "$p" "$obj" CFLAGS="${STB_CFLAGS% -I*}" >/dev/null 2>&1 || return 1
  size=$(mipsel-linux-gnu-objdump -h "$p/$obj" | awk '$2 ~ /^\.rodata/ { print $3 }' |
    while read -r h; do echo $((0x$h)); done | paste -sd+ | bc)
  rm "$piece"
  lines=""
  [ "$first" -gt "$at" ] && lines+="        $(bytes_piece "$at" $((first - at)))\n"
  lines+="        $obj(.rodata .rodata.*)\n"
  [ $((first + size)) -lt "$end" ] && lines+="        $(bytes_piece $((first + size)) $((end - first - size)))\n"
  sed -i "s|^ *build/asm/image/data/$(basename "$piece" .s).o(.rodata)\$|${lines%\\n}|" "$p/image.ld"
}
if ! make -s -C "$mig/p" check >"$WORK/log" 2>&1; then
  echo "split_check: the migration's image: make check failed"; failed=$((failed + 1))
elif ! migrate || ! make -s -C "$mig/p" check CFLAGS="${STB_CFLAGS% -I*}" >"$WORK/log" 2>&1; then
  echo "split_check: greet in C with its strings migrated: make check failed"; grep -v warning "$WORK/log" | tail -5
  failed=$((failed + 1))
fi

[ "$n" -gt 0 ] || { echo "split_check: skipped: neither the bench image nor the corpus is at hand"; exit 77; }
echo "split_check: $((n - failed)) of $n projects rebuild their bytes"
[ "$failed" -eq 0 ]
