#!/usr/bin/env bash
# Builds a game of overlays from real code, the way a console game lies in memory: a main
# program that stays loaded, and three overlays that the game loads one at a time into one
# shared address range behind it. Each overlay is linked against main's symbols (main.syms.ld), so
# its calls into main are real relocations against main's functions, and no overlay sees
# another.
#
# usage: bench/make_game.sh [--quick] [WORKDIR]     (default: bench/work; needs make_images.sh's
#                                                  stb objects and make_newlib.sh's objects there)
#   main    the stb libraries, newlib's string and ctype functions, and stubs for every
#           external nobody defines (libc's I/O, libgcc)
#   ovl_a   newlib's math library (libm/math)
#   ovl_b   newlib's stdlib
#   ovl_c   newlib's time and search functions
#   --quick a smaller game of the stb objects alone (what make_images.sh --quick builds, as CI
#           does), into WORKDIR/game_quick: main holds the small libraries and the stubs, whose
#           libc and libgcc every overlay calls; ovl_a the image codecs, ovl_b the font
#           rasteriser and rectangle packer, ovl_c the audio decoder and the image resizer
# Writes WORKDIR/game/ (or game_quick/): NAME.elf (with -q: the relocations are the truth that counts the calls
# from an overlay into main), NAME.bin (.text, .rodata, .data: what the disc holds), and
# game.txt (each segment's file and load address).
set -euo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
QUICK=0
if [ "${1:-}" = --quick ]; then QUICK=1; shift; fi
WORK="${1:-$HERE/work}"; WORK="$(cd "$WORK" && pwd)"
OBJ="$WORK/obj"; NL="$WORK/newlib/obj"; OUT="$WORK/game"
[ $QUICK -eq 0 ] || OUT="$WORK/game_quick"
SCRATCH="$(mktemp -d)"; trap 'rm -rf "$SCRATCH"' EXIT
mkdir -p "$OUT"
# shellcheck source=bench/image_lib.sh
. "$HERE/image_lib.sh"
if [ $QUICK -eq 1 ]; then
  [ -f "$OBJ/stb/stb_image.o" ] || { echo "make_game.sh: run bench/make_images.sh --quick first" >&2; exit 1; }
else
  [ -d "$OBJ/stb" ] && [ -d "$NL" ] || { echo "make_game.sh: run bench/make_images.sh and bench/make_newlib.sh first" >&2; exit 1; }
fi

defined() { mipsel-linux-gnu-nm -g --defined-only "$@" 2>/dev/null | awk 'NF == 3 {print $3}' | sort -u; }

# pick OUTVAR TAKEN OBJECT...: the objects that define no global already in the file TAKEN
# (variants of one function in two files keep the first), adding theirs to it.
pick() {
  local -n into=$1; local taken=$2; shift 2
  local o syms
  for o in "$@"; do
    syms=$(mipsel-linux-gnu-nm -g --defined-only "$o" | awk 'NF == 3 {print $3}')
    if [ -n "$syms" ] && echo "$syms" | grep -qxFf "$taken"; then continue; fi
    [ -n "$syms" ] && echo "$syms" >> "$taken"
    into+=("$o")
  done
}

: > "$SCRATCH/main.taken"
MAIN=()
OVERLAYS=(ovl_a ovl_b ovl_c)
if [ $QUICK -eq 1 ]; then
  # Each overlay's objects (GROUP) by name; main has every other one.
  FROM="$OBJ/stb/" SUFFIX=.o
  declare -A GROUP=([ovl_a]="stb_image stb_image_write" [ovl_b]="stb_truetype stb_rect_pack"
    [ovl_c]="stb_vorbis stb_image_resize")
  rest=()
  for o in "$OBJ"/stb/*.o; do
    [[ " ${GROUP[*]} " == *" $(basename "$o" .o) "* ]] || rest+=("$o")
  done
  pick MAIN "$SCRATCH/main.taken" "${rest[@]}"
  # The stb libraries call only libc and libgcc: main's state and an overlay's table of entry
  # points give the overlays %hi/%lo pairs and pointer words into main as well.
  printf 'int game_frame = 1;\nint game_state[4] = {1, 2, 3, 4};\n' > "$SCRATCH/game_main.c"
  $CC "${CFLAGS[@]}" -c "$SCRATCH/game_main.c" -o "$SCRATCH/game_main.o"
  MAIN+=("$SCRATCH/game_main.o")
  for ovl in "${OVERLAYS[@]}"; do
    cat > "$SCRATCH/${ovl}_entry.c" <<EOF_C
extern int game_frame, game_state[4];
extern int stbsp_sprintf(char *, const char *, ...);
int ${ovl}_step(int n) { game_frame += n; game_state[2] = n; return game_state[1]; }
void *const ${ovl}_entries[] = { (void *)${ovl}_step, (void *)stbsp_sprintf, &game_state[3] };
EOF_C
    $CC "${CFLAGS[@]}" -c "$SCRATCH/${ovl}_entry.c" -o "$SCRATCH/${ovl}_entry.o"
  done
else
  # Each overlay's objects (GROUP) by the prefix of their names.
  FROM="$NL/" SUFFIX="*.o"
  pick MAIN "$SCRATCH/main.taken" "$OBJ"/stb/*.o "$NL"/libc_string_*.o "$NL"/libc_ctype_*.o
  declare -A GROUP=([ovl_a]="libm_math_" [ovl_b]="libc_stdlib_" [ovl_c]="libc_time_ libc_search_")
fi
for ovl in "${OVERLAYS[@]}"; do
  cp "$SCRATCH/main.taken" "$SCRATCH/$ovl.taken"
  files=()
  for prefix in ${GROUP[$ovl]}; do files+=("$FROM$prefix"$SUFFIX); done
  declare -a "LIST_$ovl=()"
  pick "LIST_$ovl" "$SCRATCH/$ovl.taken" "${files[@]}"
  declare -n list="LIST_$ovl"
  [ $QUICK -eq 0 ] || list+=("$SCRATCH/${ovl}_entry.o")
  mipsel-linux-gnu-ld -r -o "$SCRATCH/$ovl.r.o" "${list[@]}"
  unset -n list
done

# Stubs in main for what neither main nor an overlay defines: an overlay's externals are
# main's, as a game's overlays call the main program's library.
mipsel-linux-gnu-ld -r -o "$SCRATCH/main.r.o" "${MAIN[@]}"
{
  mipsel-linux-gnu-nm -u "$SCRATCH/main.r.o" | awk '{print $2}'
  for ovl in "${OVERLAYS[@]}"; do
    mipsel-linux-gnu-nm -u "$SCRATCH/$ovl.r.o" | awk '{print $2}' | grep -vxFf <(defined "$SCRATCH/main.r.o") || true
  done
} | sort -u > "$SCRATCH/stubs.undef"
awk '{printf "int %s(int a, int b) { return a + b + %d; }\n", $1, NR}' "$SCRATCH/stubs.undef" > "$SCRATCH/stubs.c"
$CC "${CFLAGS[@]}" -fno-builtin -c "$SCRATCH/stubs.c" -o "$SCRATCH/stubs.o"

link_game_main "$OUT" "$SCRATCH" "$SCRATCH/stubs.o" "${MAIN[@]}"
for ovl in "${OVERLAYS[@]}"; do
  declare -n list="LIST_$ovl"
  link_game_overlay "$OUT" "$SCRATCH" "$ovl" "${list[@]}"
  echo "$ovl: $(stat -c %s "$OUT/$ovl.bin") bytes from ${#list[@]} files at $OVL_BASE" >&2
  unset -n list
done
echo "main: $(stat -c %s "$OUT/main.bin") bytes from ${#MAIN[@]} files at $IMAGE_BASE, $(wc -l < "$SCRATCH/stubs.undef") stubs" >&2
(cd "$OUT" && sha256sum main.bin ovl_*.bin)
# The calls (R_MIPS_26) of each overlay that main's names resolve: the truth the overlays'
# sources are counted against.
awk '{print $1}' "$OUT/main.syms.ld" | sort -u > "$SCRATCH/main.names"
for ovl in "${OVERLAYS[@]}"; do
  mipsel-linux-gnu-readelf -rW "$OUT/$ovl.elf" | awk '$3 == "R_MIPS_26" {print $5}' > "$SCRATCH/$ovl.calls"
  echo "$ovl: $(grep -cxFf "$SCRATCH/main.names" "$SCRATCH/$ovl.calls") of its $(wc -l < "$SCRATCH/$ovl.calls") calls go into main" >&2
done
