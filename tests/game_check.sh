#!/usr/bin/env bash
# CI: a small game of overlays (tests/data/game: a main program and two overlays at one address,
# each overlay linked against main's symbols) built with the cross compiler and proven by
# bench/game.sh: split into one project, `make check` identical, every call, pair and pointer
# word into main named as main's files do and following main when it moves, no name defined
# twice, no sibling reference. Then the score itself: each fault below, made in a copy of the
# project, must add the goal it breaks to what the score reports.
# usage: tests/game_check.sh BUILD
set -euo pipefail
BUILD="$(cd "$1" && pwd)"
HERE="$(cd "$(dirname "$0")/../bench" && pwd)"
FIXTURE="$(cd "$(dirname "$0")/data/game" && pwd)"
for tool in mipsel-linux-gnu-gcc mipsel-linux-gnu-ld python3; do
  command -v $tool >/dev/null || { echo "game_check: skipped: $tool is missing"; exit 77; }
done
# shellcheck source=bench/image_lib.sh
. "$HERE/image_lib.sh"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
GAME="$WORK/game"
mkdir -p "$GAME"
for c in main ovl_a ovl_b; do $CC "${CFLAGS[@]}" -c "$FIXTURE/$c.c" -o "$WORK/$c.o"; done
link_game_main "$GAME" "$WORK" "$WORK/main.o"
for o in ovl_a ovl_b; do link_game_overlay "$GAME" "$WORK" "$o" "$WORK/$o.o"; done

failed=0
if ! "$HERE/game.sh" -k "$WORK/p" "$BUILD" "$GAME" > "$WORK/log" 2>&1; then
  echo "game_check: the game misses a goal:"; cat "$WORK/log"; failed=1
fi
[ -d "$WORK/p/build" ] && [ -d "$WORK/p.moved/build" ] || { echo "game_check: no project to score"; exit 1; }

score() { # DIR: what the score of that copy reports missed
  python3 "$HERE/game_score.py" --moved "$1.moved" 0x10000 "$1" main="$GAME/main.elf" \
    ovl_a="$GAME/ovl_a.elf" ovl_b="$GAME/ovl_b.elf" 2>&1 >/dev/null | sed -n 's/^game_score: goal missed: //p' || true
}
score "$WORK/p" > "$WORK/missed"
first_globl() { grep -h '^\.globl' "$WORK/f/asm/$1"/*.s | head -1 | awk '{print $2}'; } # SEGMENT
main_call() { # SEGMENT: the file of its first call into main, and the name it calls
  local f n
  for f in "$WORK/f/asm/$1"/*.s; do
    for n in $(grep -o 'jal  *[A-Za-z_][A-Za-z0-9_]*$' "$f" | awk '{print $2}'); do
      grep -qx "\.globl $n" "$WORK"/f/asm/main/*.s && { echo "$f $n"; return; }
    done
  done
}
recall() { # SEGMENT NEW: its first call into main made a call of NEW
  local f n
  read -r f n < <(main_call "$1")
  sed -i -E "0,/jal +$n\$/s//jal $2/" "$f"
}
# NAME | the goal it must add (a regular expression) | the fault, made in $WORK/f
FAULTS=(
  "a call into main written as a number|^ovl_a: [0-9]+ calls into main not named|recall ovl_a 0x80010000"
  "an overlay that keeps main's old addresses|^ovl_a: [0-9]+ calls into main stay where it was|cp \$GAME/ovl_a.bin \$WORK/f.moved/build/ovl_a.bin"
  "a name of main's defined by an overlay too|^[0-9]+ names defined twice|echo .globl \$(first_globl main) >> \$(ls \$WORK/f/asm/ovl_b/*.s | head -1)"
  "a call into the sibling overlay|^ovl_b: [0-9]+ references to a sibling|recall ovl_b \$(first_globl ovl_a)"
  "a byte of an overlay rebuilt otherwise|^ovl_b: [0-9]+ words differ|printf '\\377' | dd of=\$WORK/f/build/ovl_b.bin bs=1 seek=4 conv=notrunc 2>/dev/null"
)
for fault in "${FAULTS[@]}"; do
  IFS='|' read -r name want make <<< "$fault"
  rm -rf "$WORK/f" "$WORK/f.moved"
  cp -a "$WORK/p" "$WORK/f"; cp -a "$WORK/p.moved" "$WORK/f.moved"
  eval "$make"
  if grep -Eq "$want" "$WORK/missed"; then
    echo "game_check: $name: the unchanged game already misses /$want/"; failed=1
  elif ! score "$WORK/f" | grep -Eq "$want"; then
    echo "game_check: $name: the score does not report /$want/"; failed=1
  fi
done
[ "$failed" -eq 0 ] && echo "game_check: the small game meets every goal, and the score reports each of ${#FAULTS[@]} faults"
[ "$failed" -eq 0 ]
