#!/usr/bin/env bash
# Takes the README's picture of the dialog: the program under a virtual X server, grabbed to docs/dialog.png.
# usage: scripts/screenshot.sh [output.png]
set -euo pipefail
cd "$(dirname "$0")/.."
OUT="${1:-docs/dialog.png}"
VORENTIX_EXTRA_PACKAGES="xvfb imagemagick" scripts/setup.sh default >/dev/null

SCRATCH="$(mktemp -d)"
SERVER_PID=""
APP_PID=""
cleanup() {
  [ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null || true
  [ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2>/dev/null || true
  rm -rf "$SCRATCH"
}
trap cleanup EXIT

# A settings store of its own, so the picture shows a remembered base address
# and the user's own store is left alone.
mkdir -p "$SCRATCH/config/vorentix"
cat > "$SCRATCH/config/vorentix/registry.reg" <<'REG'
Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\Software\Quillane\Tessavo\Settings]
"StartAddress"=dword:80010000
"Little Endian"=dword:00000000
REG

DISPLAY_NUMBER=:97
Xvfb "$DISPLAY_NUMBER" -screen 0 640x480x24 -nolisten tcp >/dev/null 2>&1 &
SERVER_PID=$!
sleep 1
DISPLAY="$DISPLAY_NUMBER" XDG_CONFIG_HOME="$SCRATCH/config" QT_QPA_PLATFORM=xcb build/default/ui/vorentix &
APP_PID=$!
sleep 3
mkdir -p "$(dirname "$OUT")"
DISPLAY="$DISPLAY_NUMBER" import -window root -trim "$OUT"
echo "wrote $OUT"
