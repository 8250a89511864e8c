#!/usr/bin/env python3
"""peer_dump.py DIR: the assembler sources spimdisasm's singleFileDisasm wrote into DIR, as the
lines vorentix-analysis-dump prints (bench/accuracy.py reads them): F for each function (glabel),
T for each jump table (jtbl_ with its .word count), R for each %lo with the address its symbol
and addend name, S for each data symbol that begins with an .asciz, P for each .word of a symbol outside the jump tables, C for
the runs of instruction words. spimdisasm names every symbol it makes up by its address."""
import re
import sys
from pathlib import Path

LINE = re.compile(r"^\s*/\* [0-9A-F]+ ([0-9A-F]{8})(?: [0-9A-F]+)? \*/\s+(\S+)\s*(.*)$")
NAMED = re.compile(r"(?:^|_|\.L)([0-9A-F]{8})(?:\s*([+-])\s*(0x[0-9A-Fa-f]+|\d+))?$")


def target(expr):
    """The address a symbol expression spimdisasm wrote names, or None."""
    m = NAMED.search(expr.strip())
    if not m:
        return None
    a = int(m.group(1), 16)
    if m.group(2):
        a = a + int(m.group(3), 0) if m.group(2) == "+" else a - int(m.group(3), 0)
    return a & 0xFFFFFFFF


def main(folder):
    out = []
    code = []
    for path in sorted(Path(folder).rglob("*.s")):
        pending = None  # a label waiting for its address: "F", "T" or "D" (data)
        table = None    # [address, count] of the jump table being read
        for line in open(path, errors="replace"):
            s = line.strip()
            if s.startswith("glabel "):
                pending = "F"
                continue
            if s.startswith("dlabel "):
                pending = "T" if s.split()[1].startswith("jtbl_") else "D"
                table = None
                continue
            if s.startswith("enddlabel") or s.startswith("endlabel"):
                if table:
                    out.append("T %08X %d 00000000 targets" % tuple(table))
                table = None
                continue
            m = LINE.match(line)
            if not m:
                continue
            vram, op, args = int(m.group(1), 16), m.group(2), m.group(3)
            if pending == "F":
                out.append("F %08X %08X" % (vram, vram))
            elif pending == "T":
                table = [vram, 0]
            # A symbol's first .asciz is its string; the further ones are its
            # padding, which spimdisasm writes as empty strings.
            if pending == "D" and op == ".asciz":
                out.append("S %08X 0" % vram)
            pending = None
            if table is not None and op == ".word":
                table[1] += 1
                continue
            if path.name.startswith("text") and not op.startswith("."):
                code.append(vram)
                lo = re.search(r"%lo\(([^)]*)\)", args)
                if lo:
                    t = target(lo.group(1))
                    if t is not None:
                        out.append("R %08X lo %08X" % (vram, t))
            elif op == ".word" and not re.fullmatch(r"-?(0x[0-9A-Fa-f]+|\d+)", args.strip()):
                t = target(args)
                if t is not None:
                    out.append("P %08X %08X" % (vram, t))
    code.sort()
    i = 0
    while i < len(code):
        j = i
        while j + 1 < len(code) and code[j + 1] == code[j] + 4:
            j += 1
        out.append("C %08X %08X" % (code[i], code[j] + 3))
        i = j + 1
    print("\n".join(out))


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: peer_dump.py DIR")
    main(sys.argv[1])
