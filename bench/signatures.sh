#!/bin/sh
# Library names against the truth: every console executable of a corpus run
# stripped (the .exe) with --signatures LIBDIR, scored against its .syms.
#
#   bench/signatures.sh [--check] [BUILD] [PSX]
#   bench/signatures.sh --speed IMAGE OBJDIR [BUILD] [RUNS]
#
# BUILD: the build folder (default build/default); PSX: the corpus folder
# with corpus/ and lib/ (default ../shared/psx beside the sources). Prints
# per program the library functions, how many carry their exact name and how
# many library names stand at a wrong address. --check exits 1 unless at
# least 99% are named exactly and none is wrong; exits 77 (skipped) when PSX
# is missing.
#
# --speed: an archive of every object under OBJDIR (the bench's own,
# bench/work/obj), then RUNS (default 7) alternating listing runs of IMAGE
# at 80010000, little-endian, without and with --signatures ARCHIVE: the
# median wall times and their ratio.
set -e
HERE=$(cd "$(dirname "$0")" && pwd)
if [ "$1" = --speed ]; then
    IMAGE=$2 OBJDIR=$3 BUILD=${4:-$HERE/../build/default} RUNS=${5:-7}
    WORK=$(mktemp -d)
    trap 'rm -rf "$WORK"' EXIT
    find "$OBJDIR" -name '*.o' | sort | xargs ar rcs "$WORK/objects.a"
    run() { # prints the wall seconds of one run
        /usr/bin/time -f %e "$BUILD/vorentix-cli" -q -l -b 80010000 -o "$WORK/out.asm" "$@" "$IMAGE" 2>&1 >/dev/null | tail -1
    }
    : >"$WORK/plain"; : >"$WORK/named"
    i=0
    while [ $i -lt "$RUNS" ]; do
        run >>"$WORK/plain"
        run --signatures "$WORK/objects.a" >>"$WORK/named"
        i=$((i + 1))
    done
    median() { sort -n "$1" | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
    P=$(median "$WORK/plain") N=$(median "$WORK/named")
    echo "listing $(basename "$IMAGE"): $P s; with --signatures ($(find "$OBJDIR" -name '*.o' | wc -l) objects): $N s; ratio $(echo "$N $P" | awk '{printf "%.2f", $1 / $2}')"
    exit 0
fi
CHECK=
if [ "$1" = --check ]; then CHECK=--check; shift; fi
BUILD=${1:-$HERE/../build/default}
PSX=${2:-$HERE/../../shared/psx}
CLI=$BUILD/vorentix-cli
if [ ! -d "$PSX/corpus" ] || [ ! -d "$PSX/lib" ]; then
    echo "skipped: no corpus at $PSX (corpus/ and lib/)"
    exit 77
fi
[ -x "$CLI" ] || { echo "no $CLI: build first" >&2; exit 2; }
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
PAIRS=
for EXE in "$PSX"/corpus/*.exe; do
    NAME=$(basename "$EXE" .exe)
    "$CLI" -q --suggest-def "$WORK/$NAME.def" --signatures "$PSX/lib" "$EXE"
    PAIRS="$PAIRS $PSX/corpus/$NAME.syms:$WORK/$NAME.def"
done
# shellcheck disable=SC2086 # one pair per word
python3 "$HERE/signatures.py" $CHECK "$PSX/lib" $PAIRS
