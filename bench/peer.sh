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
  echo "== $name ($size bytes): vorentix | spimdisasm ${OPTIONS[*]}"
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
