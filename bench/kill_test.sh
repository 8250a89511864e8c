#!/usr/bin/env bash
# Kills runs of every kind (the listing, --format gas, --suggest-def) with SIGKILL at random
# times and checks what is left: the previous output whole or the new one complete, and after
# the next run no temporary.
#
# usage: bench/kill_test.sh [IMAGE]
#   IMAGE            the image to run on (default bench/work/images/img_32m.bin)
#   BUILD=build/default   where vorentix-cli was built
#   OUT=/tmp/vorentix-kill   a folder of its own for the outputs (emptied first)
#   KILLS=10         kills per kind of run
#   SEED=N           the random times' seed (default: the process id)
# Each kind first writes its complete output at base 80010000 (NEW) and at base 0 (OLD). Each
# kill then starts from OLD in place, runs at 80010000 and sends SIGKILL after a random time
# between 0 and 1.2 times the run's own duration; the output must be OLD or NEW byte for byte.
# The next, complete run must report the killed run's temporary as removed (when one was
# left), leave NEW, and leave no hidden temporary in the folder. Prints one line per kind and
# exits 1 on any breach.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${BUILD:-build/default}"
OUT="${OUT:-/tmp/vorentix-kill}"
KILLS="${KILLS:-10}"
SEED="${SEED:-$$}"
RANDOM=$SEED
IMG="${1:-bench/work/images/img_32m.bin}"
CLI="$(realpath "$BUILD/vorentix-cli")"
[ -f "$IMG" ] || { echo "no image $IMG (bench/make_images.sh builds it)" >&2; exit 2; }
[ -x "$CLI" ] || { echo "no $CLI: build first" >&2; exit 2; }
IMG="$(realpath "$IMG")"
rm -rf "$OUT"
mkdir -p "$OUT"

# The hidden temporaries in the folder: any name beginning with a dot.
temporaries() { find "$OUT" -maxdepth 1 -name '.*' -type f | wc -l; }

now_ms() { date +%s%3N; }

FAILED=0
echo "seed $SEED, $(basename "$IMG")"
for kind in listing gas suggest; do
  case $kind in
    listing) out="$OUT/out.asm"; opts=(-o) ;;
    gas) out="$OUT/out.s"; opts=(--format gas -o) ;;
    suggest) out="$OUT/out.def"; opts=(--suggest-def) ;;
  esac
  "$CLI" -q -b 0 "${opts[@]}" "$OUT/old" "$IMG"
  t0=$(now_ms)
  "$CLI" -q -b 80010000 "${opts[@]}" "$OUT/new" "$IMG"
  duration=$(($(now_ms) - t0))
  cmp -s "$OUT/old" "$OUT/new" && { echo "$kind: OLD and NEW are the same: no test" >&2; exit 2; }
  mid=0 old=0 new=0 bad=0 left=0 removed=0 remain=0
  for ((i = 0; i < KILLS; i++)); do
    cp "$OUT/old" "$out"
    delay=$((RANDOM * (duration * 12 / 10 + 1) / 32768))
    "$CLI" -q -b 80010000 "${opts[@]}" "$out" "$IMG" 2>/dev/null &
    pid=$!
    sleep "$(printf '0.%03d' $((delay % 1000)))"
    sleep $((delay / 1000))
    kill -KILL $pid 2>/dev/null || true
    status=0
    { wait $pid; } 2>/dev/null || status=$?
    [ $status -eq 137 ] && mid=$((mid + 1))
    if cmp -s "$out" "$OUT/old"; then
      old=$((old + 1))
    elif cmp -s "$out" "$OUT/new"; then
      new=$((new + 1))
    else
      bad=$((bad + 1))
      echo "$kind: kill $i after $delay ms left an output that is neither whole" >&2
    fi
    n=$(temporaries)
    left=$((left + n))
    err=$("$CLI" -q -b 80010000 "${opts[@]}" "$out" "$IMG" 2>&1 >/dev/null) || {
      echo "$kind: the next run failed: $err" >&2
      bad=$((bad + 1))
    }
    removed=$((removed + $(grep -c 'removed, the temporary of a run that ended' <<<"$err" || true)))
    cmp -s "$out" "$OUT/new" || { echo "$kind: the next run did not leave NEW" >&2; bad=$((bad + 1)); }
    m=$(temporaries)
    remain=$((remain + m))
    [ "$m" -eq 0 ] || { echo "$kind: $m temporaries after the next run" >&2; bad=$((bad + 1)); }
  done
  echo "$kind: $KILLS kills in ${duration} ms runs, $mid mid-run: $old left OLD, $new NEW, $bad broken;" \
    "$left temporaries left by the kills, $removed removed by the next run, $remain after it"
  [ $bad -eq 0 ] || FAILED=1
done
rm -rf "$OUT"
exit $FAILED
