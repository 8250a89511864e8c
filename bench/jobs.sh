#!/usr/bin/env bash
# Times every kind of run at several thread caps against an earlier build, side by side: the
# code-only listing, the region walk (the generated .def of bench/make_def.sh), the assembler
# source (--format gas) and the analysis (--suggest-def), on the 8 and 32 MiB images, each
# with -j 1, -j 2 and the default (all cores), and the baseline (which takes no -j), in
# rotating order within each round. Prints the medians, each run's ratio to the baseline, and
# checks that -j 2 is at most 1.05 times the baseline. The floor (bench/floor.cpp) and a copy
# of the code-only listing (the page cache's part of writing it) run in the same rounds.
#
# usage: BASELINE=PATH bench/jobs.sh [ROUNDS]    (default 5 rounds)
#   BUILD=build/default   IMAGES=bench/work/images   OUT=/tmp/vorentix-jobs
#   SIZES="8 32"   KINDS="code regions gas suggest"   CAPS="1 2 0" (0: the default, no -j)
set -euo pipefail
cd "$(dirname "$0")/.."
ROUNDS="${1:-5}"
BUILD="${BUILD:-build/default}"
IMAGES="${IMAGES:-bench/work/images}"
OUT="${OUT:-/tmp/vorentix-jobs}"
SIZES="${SIZES:-8 32}"
KINDS="${KINDS:-code regions gas suggest}"
CAPS="${CAPS:-1 2 0}"
BASE=80010000
CLI="$BUILD/vorentix-cli"
FLOOR="$BUILD/bench/vorentix-floor"
: "${BASELINE:?BASELINE=PATH of an earlier vorentix-cli}"
for f in "$CLI" "$FLOOR" "$BASELINE"; do [ -x "$f" ] || { echo "missing $f" >&2; exit 1; }; done
mkdir -p "$OUT"
rm -f "$OUT"/*.times

# run NAME CMD...: one timed run (ms) appended to $OUT/NAME.times, its output removed and
# written back before (as bench/compare.sh does).
run() {
  local name=$1; shift
  rm -f "$OUT/$name".out
  sync
  local t0 t1
  t0=$(date +%s%N)
  "$@" >/dev/null
  t1=$(date +%s%N)
  echo $(( (t1 - t0) / 1000000 )) >> "$OUT/$name.times"
}
median() { sort -n | awk '{v[NR]=$1} END{print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }

# args KIND SIZE: the run's arguments, its output last.
args() {
  local img="$IMAGES/img_$2m.bin"
  case $1 in
    code) echo "-q -l -b $BASE -o OUTFILE $img" ;;
    regions) echo "-q -l -b $BASE -d $OUT/regions_$2.def -o OUTFILE $img" ;;
    gas) echo "-q --format gas -l -b $BASE -o OUTFILE $img" ;;
    suggest) echo "-q -l -b $BASE --suggest-def OUTFILE $img" ;;
  esac
}
for size in $SIZES; do
  [ -f "$OUT/regions_$size.def" ] || bench/make_def.sh "$IMAGES/img_${size}m.bin" $BASE > "$OUT/regions_$size.def"
done

variants=(base)
for cap in $CAPS; do variants+=("j$cap"); done
for r in $(seq 1 "$ROUNDS"); do
  for size in $SIZES; do
    for kind in $KINDS; do
      # Rotate the variants' order from round to round.
      n=${#variants[@]}
      for k in $(seq 0 $((n - 1))); do
        v=${variants[$(( (k + r) % n ))]}
        name="${kind}_${size}_$v"
        a="$(args "$kind" "$size")"; a="${a/OUTFILE/$OUT/$name.out}"
        if [ "$v" = base ]; then
          # shellcheck disable=SC2086
          run "$name" "$BASELINE" $a
        elif [ "$v" = j0 ]; then
          # shellcheck disable=SC2086
          run "$name" "$CLI" $a
        else
          # shellcheck disable=SC2086
          run "$name" "$CLI" -j "${v#j}" $a
        fi
      done
    done
    run "floor_$size" "$FLOOR" "$IMAGES/img_${size}m.bin" $BASE "$OUT/floor_$size.out"
    # The page cache's part of writing the listing: a copy of the one just made.
    cat "$OUT/code_${size}_base.out" >/dev/null
    run "copy_$size" dd if="$OUT/code_${size}_base.out" of="$OUT/copy_$size.out" bs=176k status=none
  done
done

ok=1
echo "nproc $(nproc), load average $(cut -d' ' -f1-3 /proc/loadavg), $ROUNDS rounds, medians in ms"
printf '%-16s %8s' run baseline
for cap in $CAPS; do [ "$cap" = 0 ] && printf ' %8s %6s' default /base || printf ' %8s %6s' "-j $cap" /base; done
echo
for size in $SIZES; do
  for kind in $KINDS; do
    b=$(median < "$OUT/${kind}_${size}_base.times")
    printf '%-16s %8s' "$kind $size MiB" "$b"
    for cap in $CAPS; do
      m=$(median < "$OUT/${kind}_${size}_j$cap.times")
      printf ' %8s %6.2f' "$m" "$(echo "$m / $b" | bc -l)"
      if [ "$cap" = 2 ] && ! awk "BEGIN{exit !($m <= 1.05 * $b)}"; then ok=0; fi
    done
    echo
  done
  printf '%-16s %8s   copy of the listing %s\n' "floor $size MiB" "$(median < "$OUT/floor_$size.times")" \
    "$(median < "$OUT/copy_$size.times")"
done
[ $ok -eq 1 ] && echo "ok: every -j 2 run at most 1.05 times the baseline" ||
  { echo "FAIL: a -j 2 run above 1.05 times the baseline"; exit 1; }
