#!/usr/bin/env bash
# Checks the house style: every C++ file formatted as .clang-format says (nothing is
# rewritten), and clang-tidy (.clang-tidy) without findings on the core's layers.
# usage: scripts/lint.sh [format|tidy]...   (default: both)
set -euo pipefail
cd "$(dirname "$0")/.."
CHECKS=("$@")
[ ${#CHECKS[@]} -gt 0 ] || CHECKS=(format tidy)

# The core: every layer below the front ends. The front ends, tests and tools
# are formatted but not held to the tidy checks.
CORE_DIRS=(platform signatures decoder labels regions analysis job gas export project loader)

for check in "${CHECKS[@]}"; do
  case "$check" in
    format)
      command -v clang-format >/dev/null || VORENTIX_EXTRA_PACKAGES=clang-format scripts/setup.sh default
      git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
      echo "lint.sh: format clean" >&2
      ;;
    tidy)
      # The compilation database of the default preset, built, so that every
      # generated header exists.
      VORENTIX_EXTRA_PACKAGES=clang-tidy scripts/setup.sh default
      # Only what the default build compiles: a file built under another option
      # (the fault-injection hooks) has no command to be checked with.
      git ls-files "${CORE_DIRS[@]/%//*.cpp}" |
        while read -r f; do grep -q "/$f\"" build/default/compile_commands.json && echo "$f"; done |
        xargs -n 4 -P "$(nproc)" clang-tidy -p build/default --quiet --warnings-as-errors='*'
      echo "lint.sh: tidy clean" >&2
      ;;
    *) echo "unknown check: $check" >&2; exit 2 ;;
  esac
done
