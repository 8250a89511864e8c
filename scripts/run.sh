#!/usr/bin/env bash
# Sets up, builds and disassembles the example image shipped in examples/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh default
build/default/vorentix-cli -b 80010000 examples/mainloop.bin
echo "listing written to examples/mainloop.asm:"
cat examples/mainloop.asm
