#!/usr/bin/env bash
# Times vorentix-cli, GNU objdump and the floor loop side by side on the benchmark images
# and prints per-round and median ratios, peak memory and the 8-to-32 MiB scaling.
#
# usage: bench/compare.sh [ROUNDS]          (default 7 rounds)
#   BUILD=build/default   where vorentix-cli and bench/vorentix-floor were built
#   IMAGES=bench/work/images   made by bench/make_images.sh
#   OUT=/tmp/vorentix-compare  where the listings go (kept until the next run)
# Then it times the assembler source (--format gas) of the 32 MiB image against listing runs.
# It also times the analysis (--suggest-def) of the 32 MiB image against the code-only run.
#   REGIONS=1   also time a run with a large generated .def (bench/make_def.sh) on both
#               images, in the same rounds, against objdump and the code-only run
#   BASELINE=PATH   also time an earlier vorentix-cli (a build of an older commit) in the same
#               rounds, and check that the code-only run is not slower than it: the floor's
#               ratio depends on the machine (its kernel's copy into the page cache, fresh
#               memory), a baseline built from the same sources as before does not
#   KEEP_OUTPUTS=1   let each run replace its previous output instead of writing a new file
#               (the removal of an output already written back then falls into the run)
# The three programs run one after the other within each round, in a rotating order,
# so that the load of a shared machine falls on all of them alike. Only ratios mean much.
set -euo pipefail
cd "$(dirname "$0")/.."
ROUNDS="${1:-7}"
BUILD="${BUILD:-build/default}"
IMAGES="${IMAGES:-bench/work/images}"
OUT="${OUT:-/tmp/vorentix-compare}"
BASE=80010000
CLI="$BUILD/vorentix-cli"
FLOOR="$BUILD/bench/vorentix-floor"
OBJDUMP=mipsel-linux-gnu-objdump
for f in "$CLI" "$FLOOR"; do [ -x "$f" ] || { echo "missing $f: configure with -DVORENTIX_BUILD_BENCH=ON and build" >&2; exit 1; }; done
command -v $OBJDUMP >/dev/null || { echo "missing $OBJDUMP (binutils-mipsel-linux-gnu)" >&2; exit 1; }
mkdir -p "$OUT"

# run NAME CMD...: one timed run; appends "seconds kib" to $OUT/NAME.times
run() {
  local name=$1; shift
  local t0 t1
  # Each program starts with nothing of the previous one's output still to be written
  # back: otherwise the kernel's flusher threads, writing the 100 to 400 MB each program
  # leaves behind, take the shared cores in the middle of whichever run comes next.
  # The previous round's output is removed before that: once written back, its removal
  # waits for the file system to discard its blocks (30 to 40 ms for a 90 MB listing on
  # ext4), a cost of the last run's output that no program's own work decides and that
  # whoever runs first after the write-back pays. Every program writes a new file
  # (KEEP_OUTPUTS=1: each replaces its last output, as before).
  [ "${KEEP_OUTPUTS:-0}" = 1 ] || rm -f "$OUT/$name".{asm,txt,s,def}
  sync
  t0=$(date +%s%N)
  /usr/bin/time -f %M -o "$OUT/$name.rss" "$@"
  t1=$(date +%s%N)
  echo "$(( (t1 - t0) / 1000 )) $(cat "$OUT/$name.rss")" >> "$OUT/$name.times"
}
median() { sort -n | awk '{v[NR]=$1} END{print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }

for size in 8 32; do
  img="$IMAGES/img_${size}m.bin"
  [ -f "$img" ] || { echo "missing $img: run bench/make_images.sh" >&2; exit 1; }
  rm -f "$OUT"/*_"$size".times
  # With REGIONS=1 the run with the generated .def takes its turn in the same rounds, so
  # that its ratio to objdump is measured side by side as well.
  def=(true)
  if [ "${REGIONS:-0}" = 1 ]; then
    bench/make_def.sh "$img" $BASE > "$OUT/regions_$size.def"
    def=(run "def_$size" "$CLI" -q -l -b $BASE -d "$OUT/regions_$size.def" -o "$OUT/def_$size.asm" "$img")
  fi
  base=(true)
  if [ -n "${BASELINE:-}" ]; then
    base=(run "base_$size" "$BASELINE" -q -l -b $BASE -o "$OUT/base_$size.asm" "$img")
  fi
  for r in $(seq 1 "$ROUNDS"); do
    cli=(run "cli_$size" "$CLI" -q -l -b $BASE -o "$OUT/cli_$size.asm" "$img")
    obj=(run "objdump_$size" sh -c "$OBJDUMP -D -b binary -m mips:3000 -EL '$img' > '$OUT/objdump_$size.txt'")
    flo=(run "floor_$size" "$FLOOR" "$img" $BASE "$OUT/floor_$size.txt")
    case $(( r % 3 )) in
      0) "${cli[@]}"; "${obj[@]}"; "${def[@]}"; "${base[@]}"; "${flo[@]}" ;;
      1) "${obj[@]}"; "${base[@]}"; "${def[@]}"; "${flo[@]}"; "${cli[@]}" ;;
      2) "${def[@]}"; "${flo[@]}"; "${cli[@]}"; "${obj[@]}"; "${base[@]}" ;;
    esac
  done
done

# Labels of the code-only listing: one block of reference lines per label inside the span.
labels() { awk '/^;  /{ if (!p) n++; p=1; next } { p=0 } END { print n + 0 }' "$1"; }

ok=1
check() { if awk "BEGIN{exit !($1)}"; then echo "  ok    $2"; else echo "  FAIL  $2"; ok=0; fi; }
# check_memory NAME SIZE WHAT: the highest peak of NAME's runs against image + 100 B per label
# of its listing + 32 MiB.
check_memory() {
  local rss n bytes budget
  rss=$(cut -d' ' -f2 "$OUT/$1_$2.times" | sort -n | tail -1)
  n=$(labels "$OUT/$1_$2.asm")
  bytes=$(stat -c %s "$IMAGES/img_$2m.bin")
  budget=$(( (bytes + 100 * n + 32 * 1048576) / 1024 ))
  check "$rss <= $budget" "$3peak memory $((rss / 1024)) MiB, budget $((budget / 1024)) MiB (image + 100 B x $n labels + 32 MiB)"
}
for size in 8 32; do
  echo "== ${size} MiB image, $ROUNDS rounds (times in ms)"
  paste -d' ' "$OUT/cli_$size.times" "$OUT/objdump_$size.times" "$OUT/floor_$size.times" |
    awk '{ printf "  round %d: vorentix %7.1f  objdump %7.1f  floor %6.1f   objdump/vorentix %5.1f  vorentix/floor %4.2f\n",
                  NR, $1/1000, $3/1000, $5/1000, $3/$1, $1/$5 }'
  c=$(cut -d' ' -f1 "$OUT/cli_$size.times" | median)
  o=$(cut -d' ' -f1 "$OUT/objdump_$size.times" | median)
  f=$(cut -d' ' -f1 "$OUT/floor_$size.times" | median)
  printf '  median: vorentix %.1f ms, objdump %.1f ms, floor %.1f ms\n' "$(echo "$c/1000" | bc -l)" "$(echo "$o/1000" | bc -l)" "$(echo "$f/1000" | bc -l)"
  check "$o / $c >= 10" "objdump/vorentix = $(echo "scale=1; $o / $c" | bc) (at least 10)"
  check "$c / $f <= 2.5" "vorentix/floor = $(echo "scale=2; $c / $f" | bc) (at most 2.5)"
  check_memory cli "$size" ""
  if [ -n "${BASELINE:-}" ]; then
    b=$(cut -d' ' -f1 "$OUT/base_$size.times" | median)
    printf '  baseline %.1f ms, its ratio to the floor %.2f\n' "$(echo "$b/1000" | bc -l)" "$(echo "$b / $f" | bc -l)"
    check "$c <= $b" "code-only/baseline = $(echo "scale=2; $c / $b" | bc) (at most 1: not slower)"
  fi
  eval "median_$size=$c"
done
echo "== scaling"
check "$median_32 / $median_8 <= 4.5" "32 MiB / 8 MiB = $(echo "scale=2; $median_32 / $median_8" | bc) (at most 4.5)"

if [ "${REGIONS:-0}" = 1 ]; then
  echo "== region walk (generated .def), in the same rounds"
  for size in 8 32; do
    d=$(cut -d' ' -f1 "$OUT/def_$size.times" | median)
    o=$(cut -d' ' -f1 "$OUT/objdump_$size.times" | median)
    c=$(eval echo \$median_$size)
    eval "def_$size=$d"
    paste -d' ' "$OUT/def_$size.times" "$OUT/objdump_$size.times" |
      awk '{ printf "  round %d: region walk %7.1f  objdump %7.1f   objdump/region walk %5.1f\n", NR, $1/1000, $3/1000, $3/$1 }'
    printf '  %s MiB: %d regions, median %.1f ms\n' "$size" \
      "$(grep -cE '^(DATA|CHAR|CODE|STRING|JMPTBL|FTABLE|POINTER|TRAPTABLE|STRUC) ' "$OUT/regions_$size.def")" \
      "$(echo "$d/1000" | bc -l)"
    check "$o / $d >= 12" "$size MiB: objdump/region walk = $(echo "scale=1; $o / $d" | bc) (at least 12)"
    check "$d / $c <= 1.5" "$size MiB: region walk/code-only = $(echo "scale=2; $d / $c" | bc) (at most 1.5)"
    check "$o / $c >= 14" "$size MiB: objdump/code-only = $(echo "scale=1; $o / $c" | bc) (at least 14)"
    check_memory def "$size" "$size MiB: region walk "
  done
  check "$def_32 / $def_8 <= 4.3" "region walk 32 MiB / 8 MiB = $(echo "scale=2; $def_32 / $def_8" | bc) (at most 4.3)"
fi
# The assembler source of the 32 MiB image, against the listing's median above; the runs
# alternate with listing runs so that both meet the same load.
echo "== assembler source (--format gas), 32 MiB"
rm -f "$OUT/gas_32.times" "$OUT/lst_32.times"
for r in $(seq 1 "$ROUNDS"); do
  run gas_32 "$CLI" -q --format gas -l -b $BASE -o "$OUT/gas_32.s" "$IMAGES/img_32m.bin"
  run lst_32 "$CLI" -q -l -b $BASE -o "$OUT/lst_32.asm" "$IMAGES/img_32m.bin"
done
g=$(cut -d' ' -f1 "$OUT/gas_32.times" | median)
l=$(cut -d' ' -f1 "$OUT/lst_32.times" | median)
printf '  median: source %.1f ms, listing %.1f ms\n' "$(echo "$g/1000" | bc -l)" "$(echo "$l/1000" | bc -l)"
check "$g / $l <= 2" "source/listing = $(echo "scale=2; $g / $l" | bc) (at most 2)"

echo "== analysis (--suggest-def) on the 32 MiB image"
rm -f "$OUT/suggest_32.times"
for r in $(seq 1 "$ROUNDS"); do
  run suggest_32 "$CLI" -q -l -b $BASE --suggest-def "$OUT/suggest_32.def" "$IMAGES/img_32m.bin"
done
a=$(cut -d' ' -f1 "$OUT/suggest_32.times" | median)
printf '  median %.1f ms\n' "$(echo "$a/1000" | bc -l)"
check "$a / $median_32 <= 2" "analysis / code-only run = $(echo "scale=2; $a / $median_32" | bc) (at most 2)"
[ $ok -eq 1 ] && echo "all goals met" || { echo "some goals missed"; exit 1; }
