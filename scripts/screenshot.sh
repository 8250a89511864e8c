#!/usr/bin/env bash
# Takes the README's picture of the dialog: the program under a virtual X server, grabbed to docs/dialog.png.
# The installed program (the Debian package's /usr/bin/vorentix) when there is one, else the build's;
# VORENTIX_PROGRAM names another. Also prints the window's WM_CLASS and whether it carries an icon.
# With FILE, the dialog as `vorentix FILE` opens it: FILE picked, copied first into a scratch
# folder under its own name so that the picture shows no path of this machine.
# usage: scripts/screenshot.sh [output.png [FILE]]
set -euo pipefail
cd "$(dirname "$0")/.."
OUT="${1:-docs/dialog.png}"
PICK="${2:-}"
VORENTIX_EXTRA_PACKAGES="xvfb imagemagick x11-utils" scripts/setup.sh default >/dev/null
PROGRAM="${VORENTIX_PROGRAM:-$(command -v vorentix || echo build/default/ui/vorentix)}"
echo "program: $PROGRAM"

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
ARGS=()
if [ -n "$PICK" ]; then
  mkdir -p "$SCRATCH/disc"
  cp "$PICK" "$SCRATCH/disc/"
  ARGS=("$SCRATCH/disc/$(basename "$PICK")")
fi
DISPLAY="$DISPLAY_NUMBER" XDG_CONFIG_HOME="$SCRATCH/config" QT_QPA_PLATFORM=xcb "$PROGRAM" "${ARGS[@]}" &
APP_PID=$!
sleep 3
window="$(DISPLAY="$DISPLAY_NUMBER" xwininfo -root -tree | sed -n 's/^ *\(0x[0-9a-f]*\) "MIPS32 disassembler".*/\1/p' | head -n 1)"
if [ -n "$window" ]; then
  DISPLAY="$DISPLAY_NUMBER" xprop -id "$window" WM_CLASS
  DISPLAY="$DISPLAY_NUMBER" xprop -id "$window" _NET_WM_ICON | grep -q 'Icon (' && echo "window icon: set" ||
    echo "window icon: none"
else
  echo "no window named \"MIPS32 disassembler\" found" >&2
fi
mkdir -p "$(dirname "$OUT")"
DISPLAY="$DISPLAY_NUMBER" import -window root -trim "$OUT"
echo "wrote $OUT"
