#!/usr/bin/env bash
# Writes the fuzz harnesses' seed corpora from the test fixtures and the example.
# usage: fuzz/seeds.sh OUTDIR   (makes OUTDIR/decoder, defparser, job, loader, symbols, library, sigfile, manifest and sourcemerge)
set -euo pipefail
cd "$(dirname "$0")/.."
OUT="$1"
mkdir -p "$OUT/decoder" "$OUT/defparser" "$OUT/job" "$OUT/loader" "$OUT/symbols" "$OUT/library" "$OUT/sigfile" "$OUT/manifest" "$OUT/sourcemerge"

# Libraries: the signature fixtures' archive and object; the signature file
# of the archive (less its magic, which the harness puts in front) when the
# command-line program is built.
cp tests/data/signatures/libfixture.a "$OUT/library/archive"
cp tests/data/signatures/calls-eb.o "$OUT/library/object-eb"
for cli in build/default/vorentix-cli build/fuzz/vorentix-cli; do
  if [ -x "$cli" ]; then
    "$cli" -q --make-signatures "$OUT/sigfile/fixture.full" tests/data/signatures/libfixture.a &&
      tail -c +9 "$OUT/sigfile/fixture.full" > "$OUT/sigfile/fixture" && rm "$OUT/sigfile/fixture.full"
    break
  fi
done

# Little-endian bytes of a 32-bit or 16-bit number, as printf escapes.
le32() { printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)); }
le16() { printf '\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)); }

for def in tests/data/*.def examples/*.def; do
  name=$(basename "$def" .def)
  image="${def%.def}.bin"
  [ -f "$image" ] || continue
  cp "$def" "$OUT/defparser/$name"

  # The run's span and base from the fixture's "// args:" line.
  base=0 start=0 end=0xFFFFFFFF
  read -r -a args < <(sed -n "1s,^// args:,,p" "$def") || true
  for ((i = 0; i + 1 < ${#args[@]}; i += 2)); do
    case "${args[i]}" in
      -b) base=$((16#${args[i+1]})) ;;
      -s) start=$((16#${args[i+1]})) ;;
      -e) end=$((16#${args[i+1]})) ;;
    esac
  done
  for flags in 2 3; do # the span as given, big- and little-endian
    {
      printf "$(le32 "$start")$(le32 "$end")$(le32 "$base")$(printf '\\x%02x' "$flags")$(le16 "$(stat -c %s "$def")")"
      cat "$def" "$image"
    } > "$OUT/job/$name-$flags"
  done

  # The image's first 64 words for the decoder, at the fixture's base.
  n=0
  while read -r word && [ $n -lt 64 ]; do
    [ ${#word} -eq 8 ] || continue
    printf "$(le32 "$base")\\x00$(sed 's/../\\x&/g' <<<"$word")" > "$OUT/decoder/$name-$n"
    n=$((n + 1))
  done < <(od -An -v -tx1 -w4 "$image" | tr -d ' ')
done

# Executables for the loader: a console header in front of a fixture's words,
# its variant, and ELF files of both byte orders when the MIPS tools are there.
console_exe() { # LOAD(0x18) VARIANT_TEXT(0x08) IMAGE
  {
    printf 'PS-X EXE'
    printf "$(le32 "$2")$(le32 0)$(le32 0x80010000)$(le32 0)$(le32 "$1")$(le32 0x800)"
    printf "$(le32 0)$(le32 0)$(le32 0x80020000)$(le32 0x100)$(le32 0x801FFF00)$(le32 0)"
    head -c $((0x4C - 0x38)) /dev/zero
    printf 'Sony Computer Entertainment Inc. for Europe area'
    head -c $((0x800 - 0x4C - 48)) /dev/zero
    head -c 2048 "$3"
  }
}
console_exe 0x80010000 0 tests/data/code_and_names.bin > "$OUT/loader/console"
console_exe 0 0x80010000 tests/data/every_kind.bin > "$OUT/loader/console-variant"
cp tests/data/code_and_names.bin "$OUT/loader/raw"
if command -v mipsel-linux-gnu-as >/dev/null && command -v mipsel-linux-gnu-ld >/dev/null; then
  tmp=$(mktemp -d)
  printf '\t.text\n\t.globl start\n\t.type start,@function\nstart:\taddiu $sp,$sp,-24\n\tjal f\n\tnop\nf:\tjr $ra\n\tnop\n\t.data\nt:\t.word start\n\t.bss\nb:\t.space 8\n' > "$tmp/p.s"
  for e in EL EB; do
    mipsel-linux-gnu-as -$e -march=r3000 -o "$tmp/p$e.o" "$tmp/p.s" &&
      mipsel-linux-gnu-ld -$e -N -Ttext 0x80010000 -e start -o "$tmp/p$e.elf" "$tmp/p$e.o" &&
      cp "$tmp/p$e.o" "$OUT/loader/object-$e" && cp "$tmp/p$e.elf" "$OUT/loader/elf-$e"
  done
  rm -rf "$tmp"
fi

# Symbol files of every format, each behind the byte that picks the format
# it is read as (0 auto, 1 splat, 2 labels, 3 nm, 4 ghidra).
printf '\x00func_80010000 = 0x80010000; // type:func size:0x10\nD_80010010 = 0x80010010; // type:asciz size:0x8\nt = 0x80010020; // type:jtbl size:0x8 rom:0x20\n' >"$OUT/symbols/splat"
printf '\x00; labels\n80010000 Main\n0x80010008 Loop ; the loop\n' >"$OUT/symbols/labels"
printf '\x03ffffffff80010000 T main\nffffffff80010010 00000008 R greeting\n         U puts\n00000000 A _gp\nlib.o:\n80010008 t loop\n' >"$OUT/symbols/nm"
printf '\x00main 80010000 f\nloop ram:80010008 l\ngreeting 0x80010010\n' >"$OUT/symbols/ghidra"
printf '\x00a b f\nadd 0BEEF\n80010000 T main\n' >"$OUT/symbols/mixed"

# Project manifests: one of every key, one of two segments of one file, and one of a main
# program with two overlays.
printf '# a project\nvorentix: 1\ncc: mipsel-linux-gnu-gcc\ncflags: -O2 -G0\noptions:\n  symbols: [splat:syms.txt]\n  signatures: [lib/libc.a]\nsegments:\n  - name: main\n    file: ../main.exe\n    format: console-exe\n    start: 0x800\n    end: 0x2800\n    vram: 0x80010000\n    byte_order: little\n    def: main.def\n' >"$OUT/manifest/full"
printf 'vorentix: 1\nsegments:\n  - {name: a, file: x.bin, start: 0, end: 0x100, vram: 0x80000000}\n  - {name: b, file: x.bin, format: raw, start: 256, end: 512, vram: 0x80100000, byte_order: big}\n' >"$OUT/manifest/two"
printf 'vorentix: 1\nsegments:\n  - {name: main, file: main.bin, start: 0, end: 0x100, vram: 0x80010000}\n  - {name: ovl_a, file: ovl_a.bin, start: 0, end: 0x80, vram: 0x801F0000, overlay_of: main}\n  - {name: ovl_b, file: ovl_b.bin, start: 0, end: 0x80, vram: 0x801F0000, overlay_of: main}\n' >"$OUT/manifest/overlays"
# A C file the user changed: the split's lines, one of them replaced by C, and lines of their own.
printf '#include "include_asm.h"\n\n// mine\nINCLUDE_ASM("asm/main", func_80010000);\nint gone(void) { return 1; }\nINCLUDE_ASM("asm/main", last);\n' >"$OUT/sourcemerge/edited"
