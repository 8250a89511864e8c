#!/usr/bin/env bash
# Sets up and builds, then opens the dialog; without a display, disassembles the shipped example in batch.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh default
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x build/default/ui/vorentix ]; then
  exec build/default/ui/vorentix
fi
echo "no display (DISPLAY and WAYLAND_DISPLAY are unset): running the batch front end on the example instead" >&2
build/default/vorentix-cli -b 80010000 examples/mainloop.bin
echo "listing written to examples/mainloop.asm:"
cat examples/mainloop.asm
