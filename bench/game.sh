#!/usr/bin/env bash
# The proof of overlays: splits a game (a main program and the overlays it loads, one at a time,
# into one shared range) into one project, rebuilds every segment with `make check`, and scores
# the project against the game's ELF files (bench/game_score.py): every call, %hi/%lo pair and
# pointer word from an overlay into main written with the name main's files define there, no
# name defined twice, no overlay naming a sibling's symbol, no word differing.
#
# usage: bench/game.sh [-k DIR] [BUILD [GAME]]
#          BUILD (default build/default) holds vorentix-cli; GAME (default bench/work/game,
#          from bench/make_game.sh; game_quick from its --quick) holds game.txt ("NAME FILE
#          ADDRESS", main first) and NAME.elf beside each file
#        bench/game.sh --psx [-k DIR] [BUILD [PSX]]
#          the console loader childexec of PSX/corpus (default ../shared/psx) and the child
#          program it carries in its data, found by --info, cut out of it and split as its
#          overlay (the address from the child's header); scored against childexec.elf and
#          childexec_child.elf
#   -k DIR   keep the project in DIR (default: a temporary folder, removed)
# Exits 0 when every goal holds, 1 when one fails, 77 (skipped, saying why) when the game, the
# corpus or the cross binutils are missing.
set -euo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
PSX=0 KEEP=""
while [ $# -gt 0 ]; do
  case $1 in
    --psx) PSX=1; shift ;;
    -k) KEEP="$2"; shift 2 ;;
    -h|--help) sed -n '/^# usage:/,/^# Exits/p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "game.sh: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
BUILD="${1:-$HERE/../build/default}"
CLI="$BUILD/vorentix-cli"
[ -x "$CLI" ] || { echo "game.sh: $CLI: no such program (build first)" >&2; exit 1; }
for tool in mipsel-linux-gnu-as mipsel-linux-gnu-ld python3; do
  command -v $tool >/dev/null || { echo "game.sh: skipped: $tool is missing"; exit 77; }
done
SCRATCH="$(mktemp -d)"; trap 'rm -rf "$SCRATCH"' EXIT
PROJECT="${KEEP:-$SCRATCH/project}"
rm -rf "$PROJECT"

SPLIT=() SCORE=()
if [ $PSX -eq 1 ]; then
  CORPUS="${2:-$HERE/../../shared/psx}/corpus"
  for f in childexec.exe childexec.elf childexec_child.elf; do
    [ -f "$CORPUS/$f" ] || { echo "game.sh: skipped: $CORPUS/$f is missing"; exit 77; }
  done
  info="$("$CLI" --info "$CORPUS/childexec.exe")"
  # embedded:   a console executable (PS-X EXE) at ADDRESS, 0xLENGTH bytes, linked at ...
  read -r at len < <(sed -n 's/^embedded: .* at \([0-9A-F]*\), 0x\([0-9A-F]*\) bytes.*/\1 \2/p' <<< "$info")
  base="$(sed -n 's/^base: *\([0-9A-F]*\).*/\1/p' <<< "$info")"
  [ -n "${at:-}" ] && [ -n "$base" ] || { echo "game.sh: --info finds no child program in childexec.exe" >&2; exit 1; }
  # Kept beside a kept project, whose manifest names it.
  CHILD="$SCRATCH/child.exe"
  [ -z "$KEEP" ] || { mkdir -p "$KEEP.in"; CHILD="$KEEP.in/child.exe"; }
  tail -c +$((0x$at - 0x$base + 1)) "$CORPUS/childexec.exe" | head -c $((0x$len)) > "$CHILD"
  echo "child: 0x$len bytes at $at of childexec ($(sed -n 's/.*\(linked at [0-9A-F]*\).*/\1/p' <<< "$info"))"
  SPLIT=("$CORPUS/childexec.exe" --overlay "$CHILD") MAIN=childexec
  MAIN_AT="0x$(sed -n 's/^code: .* at \([0-9A-F]*\).*/\1/p' <<< "$info")"
  SCORE=(childexec="$CORPUS/childexec.elf" child="$CORPUS/childexec_child.elf")
else
  GAME="${2:-$HERE/work/game}"
  [ -f "$GAME/game.txt" ] || { echo "game.sh: skipped: $GAME/game.txt is missing (bench/make_game.sh builds it)"; exit 77; }
  # The first line is main, split with its load address; the others are its overlays.
  while read -r name file address; do
    if [ ${#SPLIT[@]} -eq 0 ]; then
      SPLIT=(-l -b "$address" "$GAME/$file") MAIN=$name MAIN_AT=$address
    else
      SPLIT+=(--overlay "$GAME/$file@$address")
    fi
    SCORE+=("$name=$GAME/$name.elf")
  done < "$GAME/game.txt"
fi

START=$SECONDS
"$CLI" -q --split "$PROJECT" "${SPLIT[@]}" >/dev/null
echo "split: $((SECONDS - START)) s, $(find "$PROJECT/asm" -name '*.s' | wc -l) asm files"
START=$SECONDS
if ! make -s -j4 -C "$PROJECT" check > "$SCRATCH/check.log" 2>&1; then
  grep -v warning "$SCRATCH/check.log" | tail -5 >&2
  echo "game.sh: make check failed" >&2
fi
echo "make check: $((SECONDS - START)) s"
# The same project with main linked 64 KiB higher: an overlay that takes main's addresses from
# main's build follows it; one that holds them as numbers stays behind.
DELTA=0x10000 MOVED="$PROJECT.moved"
rm -rf "$MOVED"; cp -a "$PROJECT" "$MOVED"
[ -n "$KEEP" ] || trap 'rm -rf "$SCRATCH" "$MOVED"' EXIT
at=$(printf '0x%X' "$MAIN_AT")
sed -i "s/^\( *\.text \)$at :/\1$(printf '0x%X' $((MAIN_AT + DELTA))) :/I" "$MOVED/$MAIN.ld"
grep -qi "^ *\.text $(printf '0x%X' $((MAIN_AT + DELTA))) :" "$MOVED/$MAIN.ld" ||
  { echo "game.sh: $MAIN.ld places no .text at $at" >&2; exit 1; }
make -s -j4 -C "$MOVED" all > "$SCRATCH/moved.log" 2>&1 || { grep -v warning "$SCRATCH/moved.log" | tail -5 >&2; }
python3 "$HERE/game_score.py" --moved "$MOVED" "$DELTA" "$PROJECT" "${SCORE[@]}"
