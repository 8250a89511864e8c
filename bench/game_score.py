#!/usr/bin/env python3
"""Scores the split project of a game (a main program and overlays) against its ELF files.

usage: bench/game_score.py [--moved MOVED DELTA] PROJECT MAIN=MAIN.elf OVERLAY=OVERLAY.elf...

PROJECT is the split's folder after `make check` (its build/ holds each segment's ELF and
image); each NAME=ELF pairs a segment of it with the linker's output (linked with -q, so that
it keeps its relocations) that is the truth. Printed, and each checked against its goal:
  calls into main     the R_MIPS_26 relocations of an overlay whose symbol lies in main's
                      span: how many of them the overlay's asm writes with the name main's
                      files define there (a `.globl` of asm/MAIN/)
  %hi/%lo into main   the R_MIPS_HI16 and R_MIPS_LO16 relocations likewise, the name (and its
                      offset) to give the address the two linked instructions form
  words into main     the R_MIPS_32 relocations (pointers in the overlay's data) likewise
  names defined twice a `.globl` name in the asm files of two segments (or two files)
  sibling references  a name an overlay's asm uses that it does not define but a sibling
                      overlay does
  differing words     per segment, the words of its rebuilt image that are not the original's
  following main      with --moved: MOVED is a copy of PROJECT whose main was linked DELTA
                      higher and rebuilt; each reference into main (calls, pairs, words) must
                      reach its target DELTA higher there, as an overlay linked with main's
                      build does and one that holds main's addresses as numbers does not
A reference into main's zero-fill (its .bss, which main's file does not hold and its files
therefore cannot name) is counted apart, with no goal; main's span is its ELF's sections, less
the overlay's own. Exits 1 when a goal is missed.
"""
import collections
import os
import re
import struct
import sys

R_MIPS_32, R_MIPS_26, R_MIPS_HI16, R_MIPS_LO16 = 2, 4, 5, 6
SHT_SYMTAB, SHT_NOBITS, SHT_REL, SHF_ALLOC = 2, 8, 9, 2


class Elf:
    """The parts of a 32-bit MIPS ELF file the score needs, read by hand."""

    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = data = f.read()
        if data[:4] != b"\x7fELF" or data[4] != 1:
            sys.exit(f"game_score: {path}: not a 32-bit ELF file")
        self.end = "<" if data[5] == 1 else ">"
        shoff, = struct.unpack_from(self.end + "I", data, 0x20)
        shentsize, shnum, shstrndx = struct.unpack_from(self.end + "HHH", data, 0x2E)
        self.sections = []
        for i in range(shnum):
            name, typ, flags, addr, off, size, link, info, _, entsize = struct.unpack_from(
                self.end + "10I", data, shoff + i * shentsize)
            self.sections.append(dict(name=name, type=typ, flags=flags, addr=addr, off=off,
                                      size=size, link=link, info=info, entsize=entsize))
        names = self.sections[shstrndx]
        for s in self.sections:
            s["name"] = self.cstr(names["off"] + s["name"])

    def cstr(self, at):
        return self.data[at:self.data.index(b"\0", at)].decode("latin-1")

    def alloc(self):
        return [s for s in self.sections if s["flags"] & SHF_ALLOC and s["size"]]

    def span(self, with_nobits):
        ss = [s for s in self.alloc() if with_nobits or s["type"] != SHT_NOBITS]
        return min(s["addr"] for s in ss), max(s["addr"] + s["size"] for s in ss)

    def symbols(self, symtab):
        strtab = self.sections[symtab["link"]]
        out = []
        for at in range(symtab["off"], symtab["off"] + symtab["size"], 16):
            name, value, _, _, _, _ = struct.unpack_from(self.end + "IIIBBH", self.data, at)
            out.append((self.cstr(strtab["off"] + name), value))
        return out

    def word(self, addr):
        for s in self.alloc():
            if s["type"] != SHT_NOBITS and s["addr"] <= addr < s["addr"] + s["size"]:
                return struct.unpack_from(self.end + "I", self.data, s["off"] + addr - s["addr"])[0]
        return None

    def relocations(self):
        """(address, type, symbol name, symbol value) of every relocation of an allocated section."""
        out = []
        for s in self.sections:
            if s["type"] != SHT_REL or not self.sections[s["info"]]["flags"] & SHF_ALLOC:
                continue
            target, syms = self.sections[s["info"]], self.symbols(self.sections[s["link"]])
            for at in range(s["off"], s["off"] + s["size"], 8):
                off, info = struct.unpack_from(self.end + "II", self.data, at)
                # ld -q gives the final addresses; a relocatable object gives section offsets.
                addr = off if off >= target["addr"] else target["addr"] + off
                name, value = syms[info >> 8]
                out.append((addr, info & 0xFF, name, value))
        return out


def formed(typ, places, word):
    """The address the words at places (one, or a %hi and its %lo) form, read through word."""
    if typ == R_MIPS_26:
        return ((places[0] + 4) & 0xF0000000) | ((word(places[0]) & 0x3FFFFFF) << 2)
    if typ == R_MIPS_32:
        return word(places[0])
    hi, lo = (word(p) for p in places)
    return (((hi & 0xFFFF) << 16) + (((lo & 0xFFFF) ^ 0x8000) - 0x8000)) & 0xFFFFFFFF


def targets(elf):
    """{(address, type): (the address the linked place reaches, its symbol's value, the places
    whose words form it)} for calls, pairs and words; a %hi without its %lo has no places."""
    rels = elf.relocations()
    out = {}
    his = collections.defaultdict(list)
    for addr, typ, name, value in rels:
        if elf.word(addr) is None:
            continue
        if typ in (R_MIPS_26, R_MIPS_32):
            out[(addr, typ)] = (formed(typ, (addr,), elf.word), value, (addr,))
        elif typ == R_MIPS_HI16:
            his[(name, value)].append(addr)
    # A LO16's HI16 is the nearest one before it of the same symbol whose lui writes the
    # register the LO16's instruction reads (ld -q does not keep the assembler's order), else
    # the nearest one of that symbol.
    for v in his.values():
        v.sort()
    for addr, typ, name, value in rels:
        if typ != R_MIPS_LO16 or elf.word(addr) is None:
            continue
        lo = elf.word(addr)
        cands = [h for h in his.get((name, value), []) if h < addr]
        if not cands:
            out[(addr, typ)] = (value, value, None)
            continue
        hi_at = next((h for h in reversed(cands[-64:]) if (elf.word(h) >> 16) & 31 == (lo >> 21) & 31), cands[-1])
        pair = formed(typ, (hi_at, addr), elf.word)
        out[(addr, typ)] = (pair, value, (hi_at, addr))
        out.setdefault((hi_at, R_MIPS_HI16), (pair, value, (hi_at, addr)))
    for (name, value), hs in his.items():
        for h in hs:
            out.setdefault((h, R_MIPS_HI16), (value, value, None))
    return out


LINE = re.compile(r"^/\* ([0-9A-F]{8}) [0-9A-F]+ \*/\s+(\S+)\s*(.*)$")
LABEL = re.compile(r"^([A-Za-z_.$][\w.$]*):")
GLOBL = re.compile(r"^\s*\.globl\s+([\w.$]+)")
NAME = re.compile(r"(?<![\w$.%])([A-Za-z_.][\w.$]*)")
RELOC_OP = re.compile(r"%(?:hi|lo)\(\s*([A-Za-z_.][\w.$]*)\s*(?:([+-])\s*(0x[0-9A-Fa-f]+|\d+))?\s*\)")
WORD_OP = re.compile(r"^([A-Za-z_.][\w.$]*)\s*(?:([+-])\s*(0x[0-9A-Fa-f]+|\d+))?$")


class Segment:
    """One segment's asm files: what each address's line writes, its labels and its globals."""

    def __init__(self, folder):
        self.lines, self.labels, self.used = {}, set(), set()
        self.globls = collections.defaultdict(set)  # name: the files that make it global
        for root, _, files in os.walk(folder):
            for f in sorted(files):
                if f.endswith(".s"):
                    self.read(os.path.join(root, f))

    def read(self, path):
        with open(path, encoding="utf-8", errors="replace") as f:
            for text in f:
                text = text.rstrip("\n")
                m = LINE.match(text)
                if m:
                    op, operands = m.group(2), m.group(3).split("#")[0].strip()
                    self.lines[int(m.group(1), 16)] = (op, operands)
                    if not op.startswith(".") or op == ".word":
                        self.used.update(n for n in NAME.findall(operands) if n != "at")
                    continue
                m = GLOBL.match(text)
                if m:
                    self.globls[m.group(1)].add(path)
                    continue
                m = LABEL.match(text)
                if m:
                    self.labels.add(m.group(1))


def written_target(op, operands, typ, names):
    """The address the line's operand names (through names, {name: address}), or None."""
    if typ == R_MIPS_26:
        m = WORD_OP.match(operands.split(",")[-1].strip())
    elif typ == R_MIPS_32:
        m = WORD_OP.match(operands) if op == ".word" else None
    else:
        m = RELOC_OP.search(operands)
    if not m or m.group(1) not in names:
        return None
    off = int(m.group(3), 0) if m.group(3) else 0
    return (names[m.group(1)] + (-off if m.group(2) == "-" else off)) & 0xFFFFFFFF


def check_line(project, seg):
    """(the segment's rebuilt image, the original, its offset there) that its check compares."""
    mk = os.path.join(project, seg + ".mk")
    with open(mk, encoding="utf-8") as f:
        m = re.search(r"check\.sh " + re.escape(seg) + r" (\S+) \S+ \S+ '([^']*)' (\d+)", f.read())
    if not m:
        sys.exit(f"game_score: {mk}: no check line for {seg}")
    return os.path.join(project, m.group(1)), os.path.join(project, m.group(2)), int(m.group(3))


def differing_words(project, seg):
    """Words of the segment's rebuilt image that differ from the original."""
    built_path, orig_path, offset = check_line(project, seg)
    if not os.path.exists(built_path):
        return None
    with open(built_path, "rb") as f:
        built = f.read()
    with open(orig_path, "rb") as f:
        orig = f.read()[offset:]
    orig = orig[:max(len(built), len(orig))]
    n = max(len(built), len(orig))
    return sum(built[i:i + 4] != orig[i:i + 4] for i in range(0, n, 4))


def moved_reader(moved, seg, base, end):
    """The words of the segment's image as the project moved (main relinked higher) rebuilt it."""
    path = check_line(moved, seg)[0]
    if not os.path.exists(path):
        sys.exit(f"game_score: {path}: not built after main moved")
    with open(path, "rb") as f:
        image = f.read()
    return lambda a: struct.unpack_from(end + "I", image, a - base)[0] if 0 <= a - base <= len(image) - 4 else None


def main():
    args, moved, delta = sys.argv[1:], None, 0
    if args[:1] == ["--moved"] and len(args) > 3:
        moved, delta, args = args[1], int(args[2], 0), args[3:]
    if len(args) < 2 or any("=" not in a for a in args[1:]):
        sys.exit(__doc__.split("\n\n")[1])
    project = args[0]
    segs = [a.split("=", 1) for a in args[1:]]
    main_name, main_elf = segs[0][0], Elf(segs[0][1])
    asm = {name: Segment(os.path.join(project, "asm", name)) for name, _ in segs}
    failed = []

    # What main's files define: its globals, where its own link put them.
    built_path = os.path.join(project, "build", main_name + ".elf")
    if not os.path.exists(built_path):
        sys.exit(f"game_score: {built_path}: not built (make check failed)")
    built = Elf(built_path)
    symtab = next(s for s in built.sections if s["type"] == SHT_SYMTAB)
    main_names = {n: v for n, v in built.symbols(symtab) if n in asm[main_name].globls}
    file_lo, file_hi = main_elf.span(False)
    span_lo, span_hi = main_elf.span(True)
    kinds = [(R_MIPS_26, "calls"), ((R_MIPS_HI16, R_MIPS_LO16), "%hi/%lo"), (R_MIPS_32, "words")]
    for name, path in segs[1:]:
        seg, elf = asm[name], Elf(path)
        found = targets(elf)
        # A reference goes into main when its symbol lies there. Where main's zero-fill lies
        # under the overlay (a loader's child program loaded over its buffers), the overlay's
        # own symbols are its own, its end included (_end, where a heap begins).
        own_lo, own_hi = elf.span(True)
        word = moved_reader(moved, name, own_lo, elf.end) if moved else None
        for types, label in kinds:
            types = types if isinstance(types, tuple) else (types,)
            into = sorted(k for k, (_, s, _) in found.items() if k[1] in types and span_lo <= s < span_hi
                          and not own_lo <= s <= own_hi)
            in_file = [k for k in into if file_lo <= found[k][1] < file_hi]

            def named(k):
                return k[0] in seg.lines and written_target(*seg.lines[k[0]], k[1], main_names) == found[k][0]
            good = sum(1 for k in in_file if named(k))
            zero_fill = len(into) - len(in_file)
            extra = f" (and {zero_fill} into its zero-fill, which its file does not hold)" if zero_fill else ""
            print(f"{name}: {label} into {main_name}: {good} of {len(in_file)} written with {main_name}'s names{extra}")
            if good != len(in_file):
                # Where the analysis left the code as data, the place is a number, not a name; a
                # name neither main's files nor the overlay's define is its link script's (an
                # alias of an address main names nothing at, which follows main but is not its).
                missed = [k for k in in_file if not named(k)]
                as_data = sum(1 for k in missed if seg.lines.get(k[0], ("",))[0] in (".word", ""))
                aliases = sum(1 for k in missed if k[0] in seg.lines and
                              any(n not in main_names and n not in seg.labels and n not in seg.globls
                                  for n in NAME.findall(seg.lines[k[0]][1]) if n != "at"))
                why = [f"{as_data} in words the analysis left as data"] if R_MIPS_32 not in types else []
                why += [f"{aliases} through a name of the overlay's link script"] if aliases else []
                failed.append(f"{name}: {len(missed)} {label} into {main_name} not named as its files do" +
                              (f" ({', '.join(why)})" if why else ""))
                for k in [k for k in in_file if not named(k)][:3]:
                    line = seg.lines.get(k[0])
                    print(f"  {k[0]:08X} (to {found[k][0]:08X}): {' '.join(line) if line else 'no line'}")
            if not moved:
                continue
            placed = [k for k in in_file if found[k][2]]
            follow = sum(1 for k in placed if formed(k[1], found[k][2], word) == (found[k][0] + delta) & 0xFFFFFFFF)
            print(f"{name}: {label} into {main_name} that follow it 0x{delta:X} higher: {follow} of {len(placed)}")
            if follow != len(placed):
                failed.append(f"{name}: {len(placed) - follow} {label} into {main_name} stay where it was")

    defined = collections.defaultdict(set)
    for name, seg in asm.items():
        for g, files in seg.globls.items():
            defined[g].update(files)
    twice = sorted(g for g, files in defined.items() if len(files) > 1)
    print(f"names defined twice: {len(twice)}" + (f" ({', '.join(twice[:5])}{', ...' if len(twice) > 5 else ''})" if twice else ""))
    if twice:
        failed.append(f"{len(twice)} names defined twice")

    for name, _ in segs[1:]:
        own = asm[name].labels | set(asm[name].globls)
        siblings = set().union(*[asm[o].labels | set(asm[o].globls) for o, _ in segs[1:] if o != name])
        outside = sorted(n for n in asm[name].used - own - set(main_names) if n in siblings)
        print(f"{name}: references to a sibling overlay's names: {len(outside)}" +
              (f" ({', '.join(outside[:5])})" if outside else ""))
        if outside:
            failed.append(f"{name}: {len(outside)} references to a sibling overlay")

    for name, _ in segs:
        n = differing_words(project, name)
        print(f"{name}: words differing from the original: {'not built' if n is None else n}")
        if n != 0:
            failed.append(f"{name}: {'not built' if n is None else f'{n} words differ'}")

    for f in failed:
        print(f"game_score: goal missed: {f}", file=sys.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
