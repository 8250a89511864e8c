#!/usr/bin/env bash
# Fault injection: builds the front end with the hooks that fail the Nth allocation or listing write
# (the faults preset, under AddressSanitizer) and runs the test that fails each in turn.
# usage: scripts/faults.sh
set -euo pipefail
cd "$(dirname "$0")/.."
start=$(date +%s)
scripts/setup.sh faults
ctest --preset faults
echo "faults.sh: took $(( $(date +%s) - start )) s" >&2
