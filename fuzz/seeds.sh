#!/usr/bin/env bash
# Writes the fuzz harnesses' seed corpora from the test fixtures and the example.
# usage: fuzz/seeds.sh OUTDIR   (makes OUTDIR/decoder, OUTDIR/defparser and OUTDIR/job)
set -euo pipefail
cd "$(dirname "$0")/.."
OUT="$1"
mkdir -p "$OUT/decoder" "$OUT/defparser" "$OUT/job"

# Little-endian bytes of a 32-bit or 16-bit number, as printf escapes.
le32() { printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)); }
le16() { printf '\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)); }

for def in tests/data/*.def examples/*.def; do
  name=$(basename "$def" .def)
  image="${def%.def}.bin"
  [ -f "$image" ] || continue
  cp "$def" "$OUT/defparser/$name"

  # The run's span and base from the fixture's "// args:" line.
  base=0 start=0 end=0xFFFFFFFF
  read -r -a args < <(sed -n "1s,^// args:,,p" "$def") || true
  for ((i = 0; i + 1 < ${#args[@]}; i += 2)); do
    case "${args[i]}" in
      -b) base=$((16#${args[i+1]})) ;;
      -s) start=$((16#${args[i+1]})) ;;
      -e) end=$((16#${args[i+1]})) ;;
    esac
  done
  for flags in 2 3; do # the span as given, big- and little-endian
    {
      printf "$(le32 "$start")$(le32 "$end")$(le32 "$base")$(printf '\\x%02x' "$flags")$(le16 "$(stat -c %s "$def")")"
      cat "$def" "$image"
    } > "$OUT/job/$name-$flags"
  done

  # The image's first 64 words for the decoder, at the fixture's base.
  n=0
  while read -r word && [ $n -lt 64 ]; do
    [ ${#word} -eq 8 ] || continue
    printf "$(le32 "$base")\\x00$(sed 's/../\\x&/g' <<<"$word")" > "$OUT/decoder/$name-$n"
    n=$((n + 1))
  done < <(od -An -v -tx1 -w4 "$image" | tr -d ' ')
done
