#!/usr/bin/env bash
# Writes every output that a refactor must leave byte-identical, for one build, into one folder:
# the listings of the 1, 8 and 32 MiB images (without and with the large .def, both byte orders),
# and the assembler source, the suggested .def and the --data-refs listing of the data images,
# of the 8 MiB image read big-endian and of the ELF and console executables of ../shared/psx.
# Compare two folders with `bench/outputs.sh --compare A B` (cmp of every file, exit 1 on a
# difference).
#
# usage: bench/outputs.sh [BUILD] OUTDIR      (BUILD default build/default)
#        bench/outputs.sh --compare REFDIR OUTDIR
# Environment: IMAGES (default bench/work/images), PSX (default ../shared/psx/corpus), JOBS
# (default: every core) runs that many outputs at once.
set -euo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
if [ "${1:-}" = --compare ]; then
  ref="${2:?REFDIR}"; out="${3:?OUTDIR}"; bad=0; n=0
  while IFS= read -r f; do
    n=$((n + 1))
    if [ ! -f "$out/$f" ]; then echo "missing: $out/$f"; bad=1
    elif ! cmp -s "$ref/$f" "$out/$f"; then echo "differs: $f ($(cmp "$ref/$f" "$out/$f" 2>&1 | head -1))"; bad=1; fi
  done < <(cd "$ref" && find . -type f ! -name '*.log' ! -name DONE | sort)
  [ $bad -eq 0 ] && echo "identical: $n files"
  exit $bad
fi
if [ $# -ge 2 ]; then BUILD="$1"; shift; else BUILD="$HERE/../build/default"; fi
OUT="${1:?usage: outputs.sh [BUILD] OUTDIR}"
CLI="$BUILD/cli/vorentix-cli"
[ -x "$CLI" ] || CLI="$BUILD/vorentix-cli"
[ -x "$CLI" ] || { echo "no vorentix-cli in $BUILD" >&2; exit 1; }
IMAGES="${IMAGES:-$HERE/work/images}"
PSX="${PSX:-$HERE/../../shared/psx/corpus}"
JOBS="${JOBS:-$(nproc)}"
BASE=80010000
mkdir -p "$OUT"
jobs_file="$(mktemp)"; trap 'rm -f "$jobs_file"' EXIT

job() { printf '%q ' "$@" >> "$jobs_file"; echo >> "$jobs_file"; }

for size in 1m 8m 32m; do
  img="$IMAGES/img_$size.bin"
  [ -f "$img" ] || { echo "missing $img (bench/make_images.sh)" >&2; exit 1; }
  def="$OUT/regions_$size.def.in"
  [ -f "$def" ] || "$HERE/make_def.sh" "$img" > "$def"
  for order in le be; do
    flag=(); [ $order = le ] && flag=(-l)
    job "$CLI" -q "${flag[@]}" -b $BASE -o "$OUT/lst_${size}_$order.asm" "$img"
    job "$CLI" -q "${flag[@]}" -b $BASE -d "$def" -o "$OUT/def_${size}_$order.asm" "$img"
  done
done

analyse() { # NAME IMAGE ARGS...
  local name="$1" img="$2"; shift 2
  job "$CLI" -q "$@" --format gas -o "$OUT/$name.s" "$img"
  job "$CLI" -q "$@" --suggest-def "$OUT/$name.suggested.def" "$img"
  job "$CLI" -q "$@" --data-refs -o "$OUT/$name.refs.asm" "$img"
}
for img in "$IMAGES"/data_*.bin "$IMAGES"/img_1m.bin "$IMAGES"/img_8m.bin; do
  case "$img" in *.shift.bin) continue ;; esac
  [ -f "$img" ] || continue
  analyse "$(basename "$img" .bin)" "$img" -l -b $BASE
done
analyse img_8m_be "$IMAGES/img_8m.bin" -b $BASE
for elf in "$IMAGES"/data_stb.elf "$IMAGES"/data_newlib.elf; do
  [ -f "$elf" ] && analyse "$(basename "$elf" .elf).elf" "$elf"
done
if [ -d "$PSX" ]; then
  for exe in "$PSX"/*.exe; do analyse "psx_$(basename "$exe" .exe)" "$exe"; done
fi

# A run that fails is part of the output too: its exit code and messages go into a log.
xargs -P "$JOBS" -d '\n' -I{} bash -c '{} >/dev/null 2>&1 || echo "exit $? : {}"' < "$jobs_file" \
  | sort > "$OUT/failures.log" || true
rm -f "$OUT"/*.def.in.log
echo "$(find "$OUT" -type f ! -name '*.in' ! -name '*.log' | wc -l) outputs in $OUT; failures: $(wc -l < "$OUT/failures.log")"
