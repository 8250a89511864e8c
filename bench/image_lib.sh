# shellcheck shell=bash
# Shared by bench/make_images.sh and bench/make_newlib.sh (sourced, not run): the cross compiler,
# its flags, and the one way an analysis image is linked.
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
