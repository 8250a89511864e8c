# shellcheck shell=bash
# Shared by bench/make_images.sh, make_newlib.sh, make_game.sh and tests/game_check.sh (sourced,
# not run): the cross compiler, its flags, the one way an analysis image is linked, and that of
# a game's main program and overlays.
CC=mipsel-linux-gnu-gcc
CFLAGS=(-march=r3000 -mabi=32 -msoft-float -mno-abicalls -fno-pic -G0 -O2 -w)
IMAGE_BASE=0x80010000
# The compiler's own link of the same objects this far higher: what an assembler source of the
# image, rebuilt there, must give (bench/rebuild.sh).
IMAGE_SHIFT=0x100000

# need_packages PACKAGE...: installs the Debian packages that are missing.
need_packages() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get -o DPkg::Lock::Timeout=600 update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq "${missing[@]}" >/dev/null
}

# make_stubs OBJECT OUT.o: one small distinct function for each external OBJECT leaves undefined
# (libc, libgcc), so that the link needs nothing else.
make_stubs() {
  local stubs="${2%.o}"
  mipsel-linux-gnu-nm -u "$1" | awk '{print $2}' | sort -u > "$stubs.undef"
  awk '{printf "int %s(int a, int b) { return a + b + %d; }\n", $1, NR}' "$stubs.undef" > "$stubs.c"
  $CC "${CFLAGS[@]}" -fno-builtin -c "$stubs.c" -o "$2"
}

# link_data_image NAME OUT SCRATCH OBJECT...: the objects and their stubs linked by
# bench/analysis.ld (code, then read-only data and data) with -q, so that the ELF keeps the
# relocations, into OUT/NAME.elf, .map (naming the input sections: the truth bench/accuracy.sh
# scores the analysis against) and .bin; and linked alike IMAGE_SHIFT higher into
# OUT/NAME.shift.bin.
link_data_image() {
  local name=$1 out=$2 scratch=$3; shift 3
  mipsel-linux-gnu-ld -r -o "$scratch/$name.r.o" "$@"
  make_stubs "$scratch/$name.r.o" "$scratch/$name.stubs.o"
  # The same script with the other start address.
  local shifted script
  shifted=$(printf '0x%X' $((IMAGE_BASE + IMAGE_SHIFT)))
  sed "s/^\( *\. = \)$IMAGE_BASE;/\1$shifted;/" "$HERE/analysis.ld" > "$scratch/shift.ld"
  grep -q "= $shifted;" "$scratch/shift.ld" || { echo "analysis.ld: no start address $IMAGE_BASE to move" >&2; return 1; }
  for script in "$HERE/analysis.ld" "$scratch/shift.ld"; do
    local elf="$out/$name.elf" bin="$out/$name.bin" map=(-Map "$out/$name.map")
    [ "$script" = "$HERE/analysis.ld" ] || { elf="$scratch/$name.shift.elf"; bin="$out/$name.shift.bin"; map=(); }
    mipsel-linux-gnu-ld -nostdlib -q -T "$script" "${map[@]}" -o "$elf" "$scratch/$name.stubs.o" "$@"
    mipsel-linux-gnu-objcopy -O binary -j .text -j .rodata -j .data "$elf" "$bin"
  done
  echo "$name: $(stat -c %s "$out/$name.bin") bytes from $# files, shifted link beside it" >&2
}

# link_game_main OUT SCRATCH OBJECT...: a game's main program linked with -q at IMAGE_BASE into
# OUT/main.elf and .bin (.text, .rodata, .data: what the disc holds), its globals as absolute
# symbols in OUT/main.syms.ld for the overlays' link, and OUT/game.txt begun with it; sets
# OVL_BASE, where the overlays' range begins: behind main's last byte, .bss included, on a
# 64 KiB boundary.
link_game_main() {
  local out=$1 scratch=$2; shift 2
  mipsel-linux-gnu-ld -nostdlib -q -T "$HERE/analysis.ld" -o "$out/main.elf" "$@"
  mipsel-linux-gnu-objcopy -O binary -j .text -j .rodata -j .data "$out/main.elf" "$out/main.bin"
  local end=0 vma size e
  while read -r vma size; do
    e=$((16#$vma + 16#$size)); [ $e -gt $end ] && end=$e
  done < <(mipsel-linux-gnu-objdump -h "$out/main.elf" | awk '$2 ~ /^\./ && $2 != ".reginfo" {print $4, $3}')
  OVL_BASE=$(printf '0x%X' $(( (end + 0xFFFF) & ~0xFFFF )))
  sed "s/^\( *\. = \)$IMAGE_BASE;/\1$OVL_BASE;/; s/_start_of_text/_ovl_start/g" "$HERE/analysis.ld" > "$scratch/ovl.ld"
  # Main's globals as absolute symbols: what ld -R would give, but ld -R reads a 32-bit MIPS
  # file's addresses sign-extended and then finds every jal into main out of reach.
  mipsel-linux-gnu-nm -g --defined-only "$out/main.elf" |
    awk 'NF == 3 {printf "%s = 0x%s;\n", $3, substr($1, length($1) - 7)}' > "$out/main.syms.ld"
  printf 'main main.bin %s\n' "$IMAGE_BASE" > "$out/game.txt"
}

# link_game_overlay OUT SCRATCH NAME OBJECT...: an overlay linked with -q at OVL_BASE against
# main's symbols (link_game_main first) into OUT/NAME.elf and .bin, added to OUT/game.txt.
link_game_overlay() {
  local out=$1 scratch=$2 name=$3; shift 3
  mipsel-linux-gnu-ld -nostdlib -q -T "$scratch/ovl.ld" "$out/main.syms.ld" -o "$out/$name.elf" "$@"
  mipsel-linux-gnu-objcopy -O binary -j .text -j .rodata -j .data "$out/$name.elf" "$out/$name.bin"
  printf '%s %s.bin %s\n' "$name" "$name" "$OVL_BASE" >> "$out/game.txt"
}
