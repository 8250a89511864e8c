#!/usr/bin/env bash
# Builds the Debian package (vorentix_VERSION_ARCH.deb) in a build folder configured with the dialog
# and prints its path on the last line.
# usage: scripts/package.sh [build-folder]   (default: build/default, set up by scripts/setup.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${1:-build/default}"
if [ ! -f "$BUILD/CPackConfig.cmake" ]; then
  echo "package.sh: $BUILD is not configured for packaging: it needs a configured build folder with" \
    "the dialog (Qt 6 found, VORENTIX_BUILD_UI and VORENTIX_BUILD_CLI on)" >&2
  exit 2
fi
for tool in cpack dpkg-shlibdeps file; do
  command -v "$tool" >/dev/null || {
    echo "package.sh: $tool is missing (Debian packages cmake, dpkg-dev, file)" >&2
    exit 2
  }
done
cmake --build "$BUILD"
# One package in the folder, so that ./vorentix_*.deb names the one just made.
rm -f "$BUILD"/vorentix_*.deb
# CPack names the package from the project's name, version and the machine's architecture.
deb="$(cd "$BUILD" && cpack -G DEB | sed -n 's/^CPack: - package: \(.*\.deb\) generated\.$/\1/p')"
[ -f "$deb" ] || { echo "package.sh: cpack made no .deb in $BUILD" >&2; exit 1; }
echo "$deb"
