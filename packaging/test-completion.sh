#!/usr/bin/env bash
# Test: the bash completion of vorentix-cli offers every option of its --help,
# file names after the options that take a FILE, and nothing after a number.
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
expect "$files" -d ''
expect "$files" --def ''
expect "$files" -o ''
expect "$files" --symbols ''
expect "$files" --check-def ''
expect "game.def" --def=game.d
expect "$files" -b 80010000 ''
expect "" -s ''
expect "$(printf 'elf\ngas\nlisting\nsymbols')" --format ''
expect "symbols" --format s
expect "" --base ''
[ "$failures" -eq 0 ] || exit 1
echo "completion: $(wc -l <<<"$options") options, file names after FILE options"
