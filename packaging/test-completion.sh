#!/usr/bin/env bash
# Test: the bash completion of vorentix-cli offers every option of its --help,
# .def files after the options that take a definition file, file names after
# the other options that take a FILE, folders after one that takes a DIR,
# the formats after --format, and
# nothing after a number.
# usage: test-completion.sh VORENTIX-CLI COMPLETION-FILE   (exit 77: bash-completion missing)
set -uo pipefail
CLI="$1"
COMPLETION="$2"
BASH_COMPLETION=/usr/share/bash-completion/bash_completion
[ -r "$BASH_COMPLETION" ] || { echo "bash-completion is not installed: skipped"; exit 77; }

SCRATCH="$(mktemp -d)"
trap 'rm -rf "$SCRATCH"' EXIT
touch "$SCRATCH/game.bin" "$SCRATCH/game.def"
cd "$SCRATCH"

# Completes the words given (the last one is the word under the cursor); one
# offer a line, sorted.
complete_words() {
  bash --norc --noprofile -c '
    . "$1"; . "$2"; shift 2
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
    COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
    _vorentix_cli vorentix-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf "%s\n" "${COMPREPLY[@]}"' complete "$BASH_COMPLETION" "$COMPLETION" vorentix-cli "$@" | sort
}

failures=0
expect() {
  local want="$1"; shift
  local got
  got="$(complete_words "$@")"
  if [ "$got" != "$want" ]; then
    echo "FAIL: completing '$*': expected [${want//$'\n'/ }], got [${got//$'\n'/ }]"
    failures=$((failures + 1))
  fi
}

# Every option --help writes, read independently of the build's reader.
options="$("$CLI" --help | grep -oE '(^|[[ ,=])--?[A-Za-z][A-Za-z0-9-]*' | sed 's/^[[ ,=]//' | sort -u)"
expect "$options" --version -
expect "$(grep '^--' <<<"$options")" --
expect "--little-endian" --lit
expect "--check-def" -b 0 --check
files=$'game.bin\ngame.def'
for option in -d --def --check-def --suggest-def; do
  expect "game.def" "$option" ''
done
expect "game.def" --def=game.
expect "$files" -o ''
expect "$files" --symbols ''
expect "$files" -b 80010000 ''
expect "" -s ''
expect "$(printf 'elf\ngas\nlisting\nsymbols')" --format ''
expect "symbols" --format s
expect "" --base ''
# The formats as the program lists them when it refuses one.
formats="$("$CLI" --format=? 2>&1 | sed -n 's/.*is not a format (\(.*\)).*/\1/p' | tr -d ' ' | tr ',' '\n' | sort)"
[ -n "$formats" ] || { echo "FAIL: $CLI --format=? lists no formats"; failures=$((failures + 1)); }
expect "$formats" --format ''
expect "$formats" --format=
expect "gas" --format g
# A project's folder: folders only.
expect "" --split game
mkdir work
expect "work" --split ''
[ "$failures" -eq 0 ] || exit 1
echo "completion: $(wc -l <<<"$options") options, .def files, file names, formats"
