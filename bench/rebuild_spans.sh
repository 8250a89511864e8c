#!/usr/bin/env bash
# The source's rebuild promise over random spans: for N random -s/-e spans of IMAGE (up to
# 200,000 bytes each), writes the source, assembles and links it at the span's address with the
# README's commands and compares the bytes with the span's; prints each failure and a count.
#
# usage: bench/rebuild_spans.sh CLI IMAGE N [options for the run...]
# Environment: BASE (default 0x80010000, the address of file offset 0), LO and SIZE (default 0 and
# the file's size: the file offsets the spans are taken from, e.g. an executable's text), SEED.
# Little-endian (-l) is always given.
set -euo pipefail
CLI="${1:?CLI}"; IMG="${2:?IMAGE}"; N="${3:?N}"; shift 3
work="$(mktemp -d)"; trap 'rm -rf "$work"' EXIT
size=${SIZE:-$(stat -c %s "$IMG")}; lo=${LO:-0}; base=$((${BASE:-0x80010000})); RANDOM=${SEED:-1}
fail=0
for _ in $(seq 1 "$N"); do
  # End above Start, as every run requires.
  s=$(( lo + (RANDOM * 32768 + RANDOM) % (size - lo - 1) )); e=$(( s + 1 + (RANDOM * 32768 + RANDOM) % 200000 ))
  [ $e -lt "$size" ] || e=$(( size - 1 ))
  S=$(printf %X $s); E=$(printf %X $e); at=$(printf %X $(( base + s )))
  if ! "$CLI" -q -l -b "$(printf %X $base)" -s "$S" -e "$E" "$@" --format gas -o "$work/t.s" "$IMG" 2> "$work/err"; then
    echo "-s $S -e $E: the run failed: $(head -1 "$work/err")"; fail=$((fail + 1)); continue
  fi
  if ! (cd "$work" && rm -f t.o t.elf t.bin && mipsel-linux-gnu-as -march=r3000 -EL -o t.o t.s 2> log &&
        mipsel-linux-gnu-ld -nostdlib -Ttext="0x$at" -e "0x$at" -o t.elf t.o 2>> log &&
        mipsel-linux-gnu-objcopy -O binary -R .reginfo -R .MIPS.abiflags -R .gnu.attributes -R .pdr t.elf t.bin 2>> log); then
    echo "-s $S -e $E: the tools refused it: $(grep -m1 -E 'Error|truncated|error' "$work/log" || head -1 "$work/log")"
    fail=$((fail + 1)); continue
  fi
  # A span that starts off a 16-byte boundary and ends before the next one is padded by ld.
  if ! cmp -s "$work/t.bin" <(tail -c +$((s + 1)) "$IMG" | head -c $((e - s + 1))); then
    echo "-s $S -e $E: rebuilt bytes differ"; fail=$((fail + 1))
  fi
done
echo "$fail of $N spans failed"
[ $fail -eq 0 ]
