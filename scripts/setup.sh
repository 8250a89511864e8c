#!/usr/bin/env bash
# Installs the Debian packages the build needs (only those missing), then configures and builds.
# usage: scripts/setup.sh [preset [cmake options...]]   (default preset: default)
# VORENTIX_EXTRA_PACKAGES names more packages to install (the screenshot script's X server).
set -euo pipefail
cd "$(dirname "$0")/.."
PRESET="${1:-default}"
shift || true

PACKAGES=(build-essential cmake ninja-build googletest libgtest-dev libgmock-dev binutils-mipsel-linux-gnu qt6-base-dev
  libbenchmark-dev desktop-file-utils bash-completion pkg-config libelf-dev libyaml-cpp-dev)
# The fuzz preset builds with clang and links libFuzzer and the sanitizers' runtime.
[ "$PRESET" != fuzz ] || PACKAGES+=(clang libclang-rt-14-dev)
# shellcheck disable=SC2206
PACKAGES+=(${VORENTIX_EXTRA_PACKAGES:-})
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}" >&2
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi

cmake --preset "$PRESET" "$@" >/dev/null
cmake --build --preset "$PRESET"
