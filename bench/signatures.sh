#!/bin/sh
# Library names against the truth: every console executable of a corpus run
# stripped (the .exe) with --signatures LIBDIR, scored against its .syms.
#
#   bench/signatures.sh [--check] [BUILD] [PSX]
#   bench/signatures.sh --speed IMAGE OBJDIR [BUILD] [RUNS] [BEFORE]
#   bench/signatures.sh --images [--check] [IMAGES] [BUILD]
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
# median wall times, their ratio and the median CPU time (user and system),
# with the load average before and after. BEFORE, another build folder: its
# runs go in the same rounds, one line for each build.
#
# --images: the bench's own data images (IMAGES, or $VORENTIX_IMAGES when
# set, default bench/work/images:
# each NAME.bin with the NAME.elf and NAME.map of its link), each listed as
# the stripped raw image it is (little-endian at 80010000) with --signatures
# an archive of the objects its map names (the stubs left out), scored
# against the .elf's symbols. --check exits 1 when an image has a wrong name
# or falls below its floor (the figures of bench/README, rounded down: a
# library image has no program, and the functions nothing calls or lies
# against stay unnamed); exits 77 when no image is there.
set -e
HERE=$(cd "$(dirname "$0")" && pwd)
if [ "$1" = --speed ]; then
    IMAGE=$2 OBJDIR=$3 BUILD=${4:-$HERE/../build/default} RUNS=${5:-7} BEFORE=$6
    WORK=$(mktemp -d)
    trap 'rm -rf "$WORK"' EXIT
    find "$OBJDIR" -name '*.o' | sort | xargs ar rcs "$WORK/objects.a"
    run() { # appends the wall and CPU seconds of one run of build $1 to file $2
        B=$1 F=$2
        shift 2
        /usr/bin/time -f '%e %U %S' "$B/vorentix-cli" -q -l -b 80010000 -o "$WORK/out.asm" "$@" "$IMAGE" 2>&1 >/dev/null |
            tail -1 | awk '{print $1, $2 + $3}' >>"$F"
    }
    BUILDS="$BUILD${BEFORE:+ $BEFORE}"
    echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
    i=0
    while [ $i -lt "$RUNS" ]; do
        n=0
        for B in $BUILDS; do
            run "$B" "$WORK/plain$n"
            run "$B" "$WORK/named$n" --signatures "$WORK/objects.a"
            n=$((n + 1))
        done
        i=$((i + 1))
    done
    echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
    median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
    n=0
    for B in $BUILDS; do
        P=$(cut -d' ' -f1 "$WORK/plain$n" | median) N=$(cut -d' ' -f1 "$WORK/named$n" | median)
        PC=$(cut -d' ' -f2 "$WORK/plain$n" | median) NC=$(cut -d' ' -f2 "$WORK/named$n" | median)
        echo "$B: listing $(basename "$IMAGE"): $P s; with --signatures ($(find "$OBJDIR" -name '*.o' | wc -l) objects): $N s; ratio $(echo "$N $P" | awk '{printf "%.2f", $1 / $2}'); CPU $PC s and $NC s"
        n=$((n + 1))
    done
    exit 0
fi
if [ "$1" = --images ]; then
    shift
    CHECK=
    if [ "$1" = --check ]; then CHECK=--check; shift; fi
    IMAGES=${VORENTIX_IMAGES:-${1:-$HERE/work/images}} BUILD=${2:-$HERE/../build/default}
    [ -x "$BUILD/vorentix-cli" ] || { echo "no $BUILD/vorentix-cli: build first" >&2; exit 2; }
    WORK=$(mktemp -d)
    trap 'rm -rf "$WORK"' EXIT
    STATUS=0 FOUND=
    for BIN in "$IMAGES"/data_*.bin; do
        NAME=$(basename "$BIN" .bin)
        case $NAME in *.shift) continue ;; esac
        if [ ! -f "$IMAGES/$NAME.elf" ] || [ ! -f "$IMAGES/$NAME.map" ]; then continue; fi
        FOUND=1
        mkdir -p "$WORK/$NAME"
        grep -o '/[^ ]*\.o$' "$IMAGES/$NAME.map" | grep -v 'stubs\.o$' | sort -u |
            while read -r OBJECT; do [ -f "$OBJECT" ] && echo "$OBJECT"; done >"$WORK/$NAME.objects"
        [ -s "$WORK/$NAME.objects" ] || { echo "$NAME: none of the objects its map names is there" >&2; STATUS=1; continue; }
        xargs ar rcs "$WORK/$NAME/$NAME.a" <"$WORK/$NAME.objects"
        "$BUILD/vorentix-cli" -q -l -b 80010000 --suggest-def "$WORK/$NAME.def" --signatures "$WORK/$NAME/$NAME.a" "$BIN"
        case $NAME in
        data_stb) FLOOR=89 ;;
        data_full) FLOOR=93 ;;
        data_newlib) FLOOR=77 ;;
        *) FLOOR=0 ;;
        esac
        SCORE=$(python3 "$HERE/signatures.py" ${CHECK:+--check=$FLOOR} "$WORK/$NAME" "$IMAGES/$NAME.elf:$WORK/$NAME.def") ||
            STATUS=1
        echo "$SCORE" | tail -1 | sed "s/^all             /$(printf '%-16s' "$NAME")/"
    done
    if [ -z "$FOUND" ]; then
        echo "skipped: no data images (data_*.bin with .elf and .map) in $IMAGES"
        exit 77
    fi
    exit $STATUS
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
