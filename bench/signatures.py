#!/usr/bin/env python3
"""Scores library names against an executable's true symbols.

usage: signatures.py [--check[=PERCENT]] LIBDIR NAME.syms:NAME.def ...

LIBDIR holds the libraries (ar archives or objects of 32-bit ELF); each pair
is the truth (ADDRESS TYPE BIND SIZE NAME lines, sorted by address, or the
linked NAME.elf itself) and the --suggest-def output of a run with
--signatures LIBDIR. Of the functions
whose names the libraries define: how many carry their exact name, and how
many library names stand at a wrong address. --check exits 1 unless at least
99% (or PERCENT) are named exactly and none is wrong."""
import os
import re
import struct
import sys

GENERATED = re.compile(r"^(func|jtbl|D)_[0-9A-F]{8}$")


def elf_symbols(data, values=False):
    """(name, type, defined) of an ELF32 object's .symtab; with values, (name, type, defined, value)."""
    if data[:4] != b"\x7fELF" or data[4] != 1:
        return []
    end = "<" if data[5] == 1 else ">"
    shoff, = struct.unpack_from(end + "I", data, 32)
    shentsize, shnum = struct.unpack_from(end + "HH", data, 46)
    sections = [struct.unpack_from(end + "IIIIIIIIII", data, shoff + i * shentsize) for i in range(shnum)]
    out = []
    for s in sections:
        if s[1] != 2:  # SHT_SYMTAB
            continue
        strtab = sections[s[6]]
        for k in range(s[5] // 16):
            name, value, _size, info, _other, shndx = struct.unpack_from(end + "IIIBBH", data, s[4] + 16 * k)
            start = strtab[4] + name
            text = data[start:data.index(b"\0", start)].decode("latin-1")
            out.append((text, info & 15, shndx != 0, value) if values else (text, info & 15, shndx != 0))
    return out


def truth_lines(path):
    """(address, kind, name) of a .syms file, or of a linked executable's defined symbols."""
    if path.endswith(".elf"):
        with open(path, "rb") as f:
            data = f.read()
        kinds = {0: "NOTYPE", 1: "OBJECT", 2: "FUNC"}
        return [(value, kinds.get(kind, "OTHER"), name)
                for name, kind, is_defined, value in elf_symbols(data, values=True) if is_defined and name]
    out = []
    for line in open(path):
        address, kind, _bind, _size, name = line.split()
        out.append((int(address, 16), kind, name))
    return out


def archive_members(data):
    at = 8
    while at + 60 <= len(data):
        size = int(data[at + 48:at + 58].decode().strip())
        yield data[at + 60:at + 60 + size]
        at += 60 + size + (size & 1)


def library_names(libdir):
    funcs, defined = set(), set()
    for entry in sorted(os.listdir(libdir)):
        with open(os.path.join(libdir, entry), "rb") as f:
            data = f.read()
        members = archive_members(data) if data[:8] == b"!<arch>\n" else [data]
        for member in members:
            for name, kind, is_defined in elf_symbols(member):
                if is_defined and name and kind in (1, 2):  # OBJECT, FUNC
                    defined.add(name)
                    if kind == 2:
                        funcs.add(name)
    return funcs, defined


def main(argv):
    floor = None
    for a in argv:
        if a == "--check" or a.startswith("--check="):
            floor = float(a[len("--check="):]) if "=" in a else 99.0
    argv = [a for a in argv if not a.startswith("--check")]
    funcs, defined = library_names(argv[0])
    totals = [0, 0, 0]
    for pair in argv[1:]:
        syms, suggested = pair.split(":")
        truth, expected = {}, {}
        for address, kind, name in truth_lines(syms):
            truth.setdefault(address, set()).add(name)
            if kind == "FUNC" and name in funcs:
                expected.setdefault(address, set()).add(name)
        ours = {}
        in_labels = False
        for line in open(suggested):
            if line.startswith("LABEL"):
                in_labels = True
            elif in_labels and line.strip() and not line.startswith("//"):
                address, name = line.split()[:2]
                if not GENERATED.match(name):
                    ours[int(address, 16)] = name
        exact = sum(1 for a, names in expected.items() if ours.get(a) in names)
        wrong = [(a, n) for a, n in ours.items() if n in defined and n not in truth.get(a, set())]
        program = os.path.splitext(os.path.basename(syms))[0]
        print("%-16s %4d library functions, %4d named exactly (%6.2f%%), %d library names wrong%s" %
              (program, len(expected), exact, 100.0 * exact / max(len(expected), 1), len(wrong),
               "".join(" %08X %s" % w for w in wrong[:5])))
        totals[0] += len(expected)
        totals[1] += exact
        totals[2] += len(wrong)
    share = 100.0 * totals[1] / max(totals[0], 1)
    print("%-16s %4d library functions, %4d named exactly (%6.2f%%), %d library names wrong" %
          ("all", totals[0], totals[1], share, totals[2]))
    if floor is not None and (share < floor or totals[2] != 0):
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
