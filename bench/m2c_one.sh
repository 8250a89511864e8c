#!/usr/bin/env bash
# One function file through m2c: prints "KIND NAME CAUSE" (clean, warning, M2C_ERROR, error).
# The jump tables it uses are cut from the segment's .rodata files and given along: the whole
# of them would take m2c a minute to read for every function.
# usage: bench/m2c_one.sh M2C-FOLDER FUNCTION.s [DATA.rodata.s ...]
m2c="$1" f="$2"; shift 2
name="$(basename "$f" .s)"
extra=()
if [ $# -gt 0 ]; then
  tables="$(grep -o 'jtbl_[0-9A-Za-z_]*' "$f" | sort -u | tr '\n' ' ')"
  if [ -n "$tables" ]; then
    extra=("$(mktemp)")
    awk -v want=" $tables" 'BEGIN { print ".section .rodata" }
      /^[A-Za-z_.$][A-Za-z0-9_.$]*:$/ { label = substr($0, 1, length($0) - 1); p = index(want, " " label " ") > 0 }
      p' "$@" > "${extra[0]}"
  fi
fi
out="$(timeout 60 python3 "$m2c/m2c.py" -t mipsel-gcc-c "$f" "${extra[@]}" 2>&1)"
rc=$?
[ ${#extra[@]} -gt 0 ] && rm -f "${extra[0]}"
if [ $rc -ne 0 ]; then
  # m2c says why two lines below "Decompilation failure in function ...".
  cause="$(awk '/Decompilation failure/ { f = 1; next } f && NF { print; exit }' <<< "$out")"
  [ -n "$cause" ] || cause="$(grep -m1 -E 'Error|error|Exception' <<< "$out" | tail -1)"
  [ $rc -eq 124 ] && cause="timeout"
  echo "error $name ${cause:-exit $rc}"
elif grep -q 'M2C_ERROR' <<< "$out"; then
  echo "M2C_ERROR $name $(grep -m1 -o 'M2C_ERROR([^)]*)' <<< "$out" | head -1)"
elif grep -q '^Warning' <<< "$out"; then
  echo "warning $name $(grep -m1 '^Warning' <<< "$out")"
else
  echo "clean $name"
fi
