#!/usr/bin/env bash
# Precision and recall of the analysis on the console programs of the shared corpus, each run as
# the executable it is (its .exe: the code span, entry point and $gp from the header), scored
# against the truth its linked ELF holds (bench/accuracy.py without a link map: strings are the
# printable texts that pairs and pointer words address).
#
# usage: bench/accuracy_psx.sh [--check] [-v] [NAME...]   (default: every NAME.exe of the corpus)
#   BUILD=build/default            where vorentix-analysis-dump was built
#   CORPUS=../shared/psx/corpus    the console corpus
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${BUILD:-build/default}"
CORPUS="${CORPUS:-../shared/psx/corpus}"
DUMP="$BUILD/vorentix-analysis-dump"
FLAGS=()
while [ "${1:-}" = "--check" ] || [ "${1:-}" = "-v" ]; do FLAGS+=("$1"); shift; done
[ -x "$DUMP" ] || { echo "missing $DUMP: build the project first" >&2; exit 1; }
NAMES=("$@")
if [ ${#NAMES[@]} -eq 0 ]; then
  for exe in "$CORPUS"/*.exe; do [ -f "$exe" ] && NAMES+=("$(basename "$exe" .exe)"); done
fi
[ ${#NAMES[@]} -gt 0 ] || { echo "no console executables in $CORPUS" >&2; exit 1; }
TMP="$(mktemp -d)"; trap 'rm -rf "$TMP"' EXIT
STATUS=0
for name in "${NAMES[@]}"; do
  echo "== $name ($(stat -L -c %s "$CORPUS/$name.exe") bytes)"
  "$DUMP" "$CORPUS/$name.exe" > "$TMP/$name.dump"
  python3 bench/accuracy.py "$CORPUS/$name.elf" - "$CORPUS/$name.bin" "$TMP/$name.dump" "${FLAGS[@]}" \
    | tee "$TMP/$name.out" || STATUS=1
done
# The corpus as one: every example's truth and findings summed.
python3 bench/accuracy.py --sum "$TMP"/*.out
exit $STATUS
