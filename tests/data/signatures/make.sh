#!/bin/sh
# Rebuilds the signature fixtures (needs binutils-mipsel-linux-gnu): an
# archive of two objects, a program linked from it at 80010000 (its symbols
# in prog.syms), and one object assembled big-endian.
set -e
cd "$(dirname "$0")"
for f in calls twins main; do
    mipsel-linux-gnu-as -march=r3000 -EL -o $f.o $f.s
done
rm -f libfixture.a
mipsel-linux-gnu-ar rcs libfixture.a calls.o twins.o
mipsel-linux-gnu-ld -EL -nostdlib --gc-sections -e main -Ttext=0x80010000 -Tdata=0x800100c0 -o prog.elf main.o libfixture.a
mipsel-linux-gnu-objcopy -O binary -j .text -j .data prog.elf prog.bin
mipsel-linux-gnu-nm -n prog.elf > prog.syms
# The same library object assembled big-endian.
mipsel-linux-gnu-as -march=r3000 -EB -o calls-eb.o calls.s
rm -f calls.o twins.o main.o prog.elf
