#!/usr/bin/env bash
# Builds the libFuzzer harnesses and runs each for a bounded time over corpora
# seeded from the test fixtures and the kept regression inputs.
# usage: fuzz/run.sh [SECONDS per harness, default 60] [harness...]
# Findings go to build/fuzz-run/findings/; the corpora grown by the run stay in build/fuzz-run/corpus/.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_EACH="${1:-60}"
shift || true
HARNESSES=("$@")
[ ${#HARNESSES[@]} -gt 0 ] || HARNESSES=(decoder defparser job loader analysis symbols library sigfile manifest sourcemerge)

scripts/setup.sh fuzz
WORK=build/fuzz-run
BIN=build/fuzz/fuzz
mkdir -p "$WORK/findings"
fuzz/seeds.sh "$WORK/corpus"

status=0
for h in "${HARNESSES[@]}"; do
  regressions="fuzz/regressions/$h"
  mkdir -p "$WORK/corpus/$h"
  # Every kept crash input first, on its own: each must pass.
  if compgen -G "$regressions/*" >/dev/null; then
    "$BIN/fuzz_$h" "$regressions"/* >"$WORK/$h-regressions.log" 2>&1 ||
      { cat "$WORK/$h-regressions.log" >&2; echo "fuzz/run.sh: $h: a kept regression input fails" >&2; status=1; }
    cp -n "$regressions"/* "$WORK/corpus/$h/"
  fi
  start=$(date +%s)
  if "$BIN/fuzz_$h" "$WORK/corpus/$h" -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 \
       -max_len=16384 -print_final_stats=1 -artifact_prefix="$WORK/findings/$h-" >"$WORK/$h.log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$WORK/$h.log")
    echo "fuzz/run.sh: $h: $runs executions in $(( $(date +%s) - start )) s, no finding" >&2
  else
    tail -n 60 "$WORK/$h.log" >&2
    echo "fuzz/run.sh: $h: FINDING, input kept in $WORK/findings/" >&2
    status=1
  fi
done
exit $status
