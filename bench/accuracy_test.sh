#!/usr/bin/env bash
# The CTest AnalysisAccuracy: bench/accuracy.sh --check on one analysis image, skipped (exit 77,
# with the reason) where the image or the cross binutils are missing, so that a clean machine
# without the images passes and one with them checks every goal.
#
# usage: bench/accuracy_test.sh BUILD DEFAULT_IMAGES NAME
#   the images folder is $VORENTIX_IMAGES when set, else DEFAULT_IMAGES (the CMake cache
#   variable VORENTIX_IMAGES); it must hold NAME.bin, NAME.elf and NAME.map
set -euo pipefail
BUILD=$1 NAME=$3
DIR="${VORENTIX_IMAGES:-$2}"
if ! command -v mipsel-linux-gnu-readelf >/dev/null; then
  echo "skipped: mipsel-linux-gnu-readelf is missing (binutils-mipsel-linux-gnu)"
  exit 77
fi
for ext in bin elf map; do
  if [ ! -f "$DIR/$NAME.$ext" ]; then
    echo "skipped: $DIR/$NAME.$ext is missing (bench/make_images.sh builds it; VORENTIX_IMAGES names another folder)"
    exit 77
  fi
done
cd "$(dirname "$0")/.."
BUILD="$BUILD" IMAGES="$DIR" exec bench/accuracy.sh --check "$NAME"
