#!/usr/bin/env bash
# CI: builds the small real-code image with data (bench/make_images.sh --quick: data_stb and the
# compiler's own link of it 1 MiB higher) into bench/work/images, then proves that its assembler
# source rebuilds it: identical where it was linked (cmp), and word for word the compiler's link
# 1 MiB higher (no word differs), and that the sources of random spans of its ELF link to their
# bytes. Then runs the tests that need the image (ctest -L images), the game of overlays made of
# its objects (bench/make_game.sh --quick) among them.
# The random images of every kind of word, both byte orders, are in the test suite (GasRebuild.*).
# usage: scripts/rebuild-test.sh [build-folder]   (default: build/default)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${1:-build/default}"
START=$SECONDS
VORENTIX_EXTRA_PACKAGES="gcc-mipsel-linux-gnu libstb-dev" scripts/setup.sh default >/dev/null
IMAGES=bench/work/images
bench/make_images.sh --quick bench/work
# The quick game of overlays (its stb objects) that ctest -L images splits and scores.
bench/make_game.sh --quick bench/work
export BUILD OUT="$BUILD/rebuild-test"
MAX_SHIFTED_WORDS=0 bench/rebuild.sh "$IMAGES/data_stb.bin"
# The image is little-endian; read as big-endian it is other words, which must rebuild too.
SHIFTED=none bench/rebuild.sh -B "$IMAGES/data_stb.bin"

# Random spans of the ELF (-s and -e inside its code, its symbols naming places on either side):
# each source links to the span's bytes.
CLI="$BUILD/vorentix-cli"
info="$("$CLI" --info "$IMAGES/data_stb.elf")"
read -r first last < <(sed -n 's/^span: *\([0-9A-F]*\)-\([0-9A-F]*\).*/\1 \2/p' <<< "$info")
base="$(sed -n 's/^base: *\([0-9A-F]*\).*/\1/p' <<< "$info")"
LO=$((0x$first)) SIZE=$((0x$last + 1)) BASE="0x$base" bench/rebuild_spans.sh "$CLI" "$IMAGES/data_stb.elf" 20

if ctest --test-dir "$BUILD" -N -L images | grep -q 'Total Tests: [1-9]'; then
  ctest --test-dir "$BUILD" -L images --output-on-failure
fi
echo "rebuild-test: passed in $((SECONDS - START)) s"
