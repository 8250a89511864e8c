#!/usr/bin/env bash
# The analysis side by side with the field's splitter, spimdisasm (a measuring instrument, never
# part of the project): both scored by bench/accuracy.py against the truth of the same ELF.
#
# usage: bench/peer.sh [NAME...]   (default: data_newlib data_stb)
#   BUILD=build/default           where vorentix-analysis-dump was built
#   IMAGES=bench/work/images      where the images are
#   PEER_PYTHON=python3           a Python that has spimdisasm and rabbitizer (a venv of them,
#                                 e.g. from ../shared/tools: pip install --no-build-isolation --no-deps)
#   PEER_OPTIONS                  spimdisasm's options (default below: its documented ones for
#                                 gcc's R3000 code; the string guesser at level 2, which takes
#                                 strings the linker's deduplication leaves referenced more than once)
#
# spimdisasm's singleFileDisasm is given the sections' places from the ELF (a splits file, as a
# splat user writes it): its code-versus-data words are right by construction. The analysis is
# given only the image and its base.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${BUILD:-build/default}"
IMAGES="${IMAGES:-bench/work/images}"
PEER_PYTHON="${PEER_PYTHON:-python3}"
read -r -a OPTIONS <<< "${PEER_OPTIONS:---instr-category r3000gte --compiler GCC --endian little --rodata-string-guesser 2 --data-string-guesser 2}"
DUMP="$BUILD/vorentix-analysis-dump"
[ -x "$DUMP" ] || { echo "missing $DUMP: build the project first" >&2; exit 1; }
"$PEER_PYTHON" -c "import spimdisasm" 2>/dev/null ||
  { echo "$PEER_PYTHON has no spimdisasm: set PEER_PYTHON to a Python that has it" >&2; exit 1; }
NAMES=("$@")
[ ${#NAMES[@]} -gt 0 ] || NAMES=(data_newlib data_stb)
TMP="$(mktemp -d)"; trap 'rm -rf "$TMP"' EXIT

# rebuild_peer SOURCES IMAGE SHIFTED WORK: prints "N of M" words of the rebuild at 80110000 that
# differ from SHIFTED, behind the count that differs from IMAGE where it was linked if any;
# fails when the sources do not assemble or link.
rebuild_peer() {
  local src="$1" image="$2" shifted="$3" work="$4" base f
  mkdir -p "$work"
  cat > "$work/macro.inc" <<'INC'
.macro glabel label
    .global \label
    .type \label, @function
    \label:
.endm
.macro alabel label
    .global \label
    \label:
.endm
.macro dlabel label
    .global \label
    \label:
.endm
.macro jlabel label
    .global \label
    \label:
.endm
.macro endlabel label
.endm
.macro enddlabel label
.endm
.macro nonmatching label, size=1
.endm
INC
  local objects=()
  for f in "$src"/*.s; do
    # .set gp=64 is for 64-bit processors; the R3000 has none.
    sed 's/^\.set gp=64.*$//' "$f" > "$work/$(basename "$f")"
    mipsel-linux-gnu-as -march=r3000 -mabi=32 -EL -I "$work" -o "$work/$(basename "$f" .s).o" \
      "$work/$(basename "$f")" || return 1
  done
  for f in text.text rodata.rodata data.data; do
    [ -f "$work/$f.o" ] && objects+=("$work/$f.o")
  done
  local end; end=$(printf '%X' $((0x80010000 + $(stat -L -c %s "$image"))))
  for base in 80010000 80110000; do
    {
      echo "SECTIONS {"
      echo "  . = 0x$base;"
      for f in "${objects[@]}"; do
        local sec; sec=".$(basename "$f" .o | cut -d. -f1)"
        echo "  $sec : { $f($sec) }"
      done
      echo "  /DISCARD/ : { *(.reginfo) *(.MIPS.abiflags) *(.pdr) *(.gnu.attributes) *(.comment) }"
      echo "}"
    } > "$work/link_$base.ld"
    : > "$work/names_$base.ld"
    mipsel-linux-gnu-ld -EL -T "$work/link_$base.ld" -o "$work/$base.elf" "${objects[@]}" 2> "$work/ld.err" || true
    grep -o "undefined reference to \`[^']*'" "$work/ld.err" | sed "s/.*\`//; s/'$//" | sort -u |
      python3 -c '
import re, sys
base, end = int(sys.argv[1], 16), int(sys.argv[2], 16)
for name in sys.stdin:
    m = re.search(r"([0-9A-F]{8})$", name.strip())
    if m:
        a = int(m.group(1), 16)
        print("%s = 0x%08X;" % (name.strip(), a - 0x80010000 + base if 0x80010000 <= a < end else a))' \
      "$base" "$end" > "$work/names_$base.ld"
    mipsel-linux-gnu-ld -EL -T "$work/link_$base.ld" -T "$work/names_$base.ld" -o "$work/$base.elf" \
      "${objects[@]}" 2> "$work/ld.err" || return 1
    mipsel-linux-gnu-objcopy -O binary "$work/$base.elf" "$work/$base.bin"
  done
  local differ='
import sys
a, b = open(sys.argv[1], "rb").read(), open(sys.argv[2], "rb").read()
n = len(b) // 4
print("%d of %d" % (sum(a[4 * i:4 * i + 4] != b[4 * i:4 * i + 4] for i in range(n)) + abs(len(a) - len(b)) // 4, n))'
  if ! cmp -s "$work/80010000.bin" "$image"; then
    printf 'no identical rebuild (%s words differ where it was linked), 1 MiB higher ' \
      "$(python3 -c "$differ" "$work/80010000.bin" "$image")"
  fi
  [ -f "$shifted" ] || { echo "no $shifted"; return 0; }
  python3 -c "$differ" "$work/80110000.bin" "$shifted"
}
for name in "${NAMES[@]}"; do
  for f in bin elf map; do
    [ -f "$IMAGES/$name.$f" ] || { echo "missing $IMAGES/$name.$f: run bench/make_images.sh" >&2; exit 1; }
  done
  # The splits: every allocated section with contents, in address order, then the image's end.
  size=$(stat -L -c %s "$IMAGES/$name.bin")
  mipsel-linux-gnu-readelf -SW "$IMAGES/$name.elf" | python3 -c '
import re, sys
size, base, out = int(sys.argv[1]), None, []
for line in sys.stdin:
    f = re.sub(r"^ *\[ *\d+\] *", "", line).split() if re.match(r" *\[ *\d+\]", line) else []
    if len(f) > 2 and f[1] == "PROGBITS" and f[2].startswith("8"):
        a = int(f[2], 16)
        base = a if base is None else base
        kind = ".text" if f[0] == ".text" else ".rodata" if f[0].startswith(".rodata") else ".data"
        out.append("offset,vram,%s\n%X,%X,%s" % (kind, a - base, a, f[0][1:]))
out.append("%X,%X,.end" % (size, base + size))
print("\n".join(out))' "$size" > "$TMP/$name.csv"
  "$PEER_PYTHON" -m spimdisasm.singleFileDisasm "$IMAGES/$name.bin" "$TMP/$name.peer" --file-splits "$TMP/$name.csv" \
    --vram 80010000 "${OPTIONS[@]}" > "$TMP/$name.peer.log" 2>&1 ||
    { cat "$TMP/$name.peer.log" >&2; exit 1; }
  python3 bench/peer_dump.py "$TMP/$name.peer" > "$TMP/$name.peer.dump"
  "$DUMP" "$IMAGES/$name.bin" 80010000 -l > "$TMP/$name.ours.dump"
  for who in ours peer; do
    python3 bench/accuracy.py "$IMAGES/$name.elf" "$IMAGES/$name.map" "$IMAGES/$name.bin" "$TMP/$name.$who.dump" \
      > "$TMP/$name.$who.out" || true
  done
  # The movable rebuild: spimdisasm's sources assembled with a macro.inc of its label macros,
  # linked in its sections' order at the base and 1 MiB higher; a name it uses but defines
  # nowhere gets the address its name says, moved with the image where it lies inside it.
  peer_words=$(rebuild_peer "$TMP/$name.peer" "$IMAGES/$name.bin" "$IMAGES/$name.shift.bin" "$TMP/$name.rb") ||
    peer_words="no rebuild"
  ours_words=$(OUT="$TMP/$name.ours.rb" bench/rebuild.sh "$IMAGES/$name.bin" 2>&1 |
    sed -n 's/.* \([0-9]* of [0-9]*\) words differ.*/\1/p')
  echo "== $name ($size bytes): vorentix | spimdisasm ${OPTIONS[*]}"
  echo "rebuilt 1 MiB higher, words differing from the compiler's link: vorentix ${ours_words:-?} | spimdisasm $peer_words"
  python3 - "$TMP/$name.ours.out" "$TMP/$name.peer.out" <<'PY'
import re, sys
def rows(path):
    out = {}
    for line in open(path):
        m = re.match(r"(\S.*?)\s{2,}(\d+)\s+(\d*)\s+(\S+%|n/a)\s*(\S+%)?", line)
        if m and m.group(1) != "kind":
            out[m.group(1)] = (m.group(2), m.group(4), m.group(5) or "")
    return out
ours, peer = rows(sys.argv[1]), rows(sys.argv[2])
print("| %-22s | %7s | %-19s | %-19s |" % ("kind", "truth", "vorentix rec / prec", "spimdisasm rec / prec"))
for k, (truth, r, p) in ours.items():
    pr, pp = peer.get(k, ("", "", ""))[1:]
    print("| %-22s | %7s | %8s / %8s | %8s / %8s |" % (k, truth, r, p, pr, pp))
PY
done
