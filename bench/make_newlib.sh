#!/usr/bin/env bash
# Builds the second analysis image from a code base the analysis was not tuned on: newlib's C
# and math library (Debian's newlib-source), compiled with the same cross compiler and flags as
# bench/make_images.sh and linked the same way (bench/image_lib.sh), the shifted link beside it.
#
# usage: bench/make_newlib.sh [WORKDIR]     (default: bench/work); writes WORKDIR/images/data_newlib.*
# Files that do not compile outside newlib's own build (a few need its configure step) are
# left out; the count is printed.
set -euo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
WORK="${1:-$HERE/work}"; mkdir -p "$WORK"; WORK="$(cd "$WORK" && pwd)"
OUT="$WORK/images"; NL="$WORK/newlib"; mkdir -p "$OUT" "$NL/obj"
SCRATCH="$(mktemp -d)"; trap 'rm -rf "$SCRATCH"' EXIT
# shellcheck source=bench/image_lib.sh
. "$HERE/image_lib.sh"

need_packages gcc-mipsel-linux-gnu binutils-mipsel-linux-gnu newlib-source
TARBALL=$(ls /usr/src/newlib/newlib-*.tar.* | head -1)
SRC="$NL/src"
if [ ! -d "$SRC" ]; then
  mkdir -p "$SRC"
  tar -C "$SRC" --strip-components=1 -xf "$TARBALL" --wildcards '*/newlib/libc/*' '*/newlib/libm/*' \
    '*/newlib/newlib.hin' 2>/dev/null || true
fi
# The images have no small-data section (-G0); newlib still puts _impure_ptr there by an
# attribute, which would leave $gp-relative accesses without a $gp.
sed -i 's/__attribute__((__section__(".sdata")))//' "$SRC/newlib/libc/include/sys/config.h"
# newlib.h comes from newlib's configure; these are the settings a plain embedded build makes.
mkdir -p "$NL/cfg"
cat > "$NL/cfg/newlib.h" <<'H'
#ifndef __NEWLIB_H__
#define __NEWLIB_H__ 1
#include <_newlib_version.h>
#define _WANT_IO_LONG_LONG 1
#define _WANT_REGISTER_FINI 1
#define _MB_LEN_MAX 1
#define _NEWLIB_VERSION "3.3.0"
#endif
H
printf '#define _NEWLIB_VERSION_H__ 1\n#define __NEWLIB__ 3\n#define __NEWLIB_MINOR__ 3\n#define __NEWLIB_PATCHLEVEL__ 0\n' > "$NL/cfg/_newlib_version.h"
INC=(-I"$NL/cfg" -I"$SRC/newlib/libc/include" -I"$SRC/newlib/libm/common" -I"$SRC/newlib/libc/stdio"
     -I"$SRC/newlib/libc/stdlib" -D_COMPILING_NEWLIB -DMISSING_SYSCALL_NAMES -D_REENT_SMALL -nostdinc
     -isystem "$($CC -print-file-name=include)")
OBJS=(); FAILED=0
for dir in libc/string libc/ctype libc/stdlib libc/stdio libc/time libc/search libm/common libm/math; do
  for c in "$SRC/newlib/$dir"/*.c; do
    o="$NL/obj/$(echo "${c#$SRC/newlib/}" | tr / _).o"
    if [ -f "$o" ] || $CC "${CFLAGS[@]}" "${INC[@]}" -c "$c" -o "$o" 2>/dev/null; then
      OBJS+=("$o")
    else
      FAILED=$((FAILED + 1))
    fi
  done
done
echo "newlib: ${#OBJS[@]} files compiled, $FAILED left out" >&2
# One copy of each global: files that define the same symbol (variants of one function) lose
# the later definition's file.
KEEP=(); : > "$SCRATCH/defined"
for o in "${OBJS[@]}"; do
  syms=$(mipsel-linux-gnu-nm -g --defined-only "$o" | awk '{print $3}')
  if [ -n "$syms" ] && echo "$syms" | grep -qxFf "$SCRATCH/defined"; then continue; fi
  echo "$syms" >> "$SCRATCH/defined"; KEEP+=("$o")
done
link_data_image data_newlib "$OUT" "$SCRATCH" "${KEEP[@]}"
