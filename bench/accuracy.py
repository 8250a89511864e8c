#!/usr/bin/env python3
"""Scores the analysis of an image against the truth its ELF (linked with ld -q) and link map hold.

usage: bench/accuracy.py ELF MAP BIN DUMP

Truth:
  function starts  STT_FUNC symbols in .text (one without a size ends at the next one)
  jump tables      runs of R_MIPS_32 words in .rodata whose values point into .text but not at a
                   function start, split where the function they point into changes
  %hi/%lo pairs    every R_MIPS_LO16 in .text with the R_MIPS_HI16 of the same symbol before it;
                   the target is what the two linked instructions form
  strings          in the .rodata.str* input sections of the link map, every run of at least 4
                   bytes ended by a zero byte (whatever its bytes); and shorter ones (one to three
                   characters) of the byte strings there that a %hi/%lo pair or a pointer word addresses;
                   a char array of text without a zero of its own (the zero being padding) found as
                   a string counts neither way With MAP "-"
                   (no link map, as for the console executables): the targets of pairs and pointer
                   words outside .text that hold printable text ended by a zero, of any length
  pointers         R_MIPS_32 words outside .text that are not jump table entries (no goal)
  code words       the words of .text; every other word of the image is data
DUMP is vorentix-analysis-dump's output for BIN.
"""
import bisect
import re
import struct
import subprocess
import sys


def run(*args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout


def sections(elf):
    out = {}
    for line in run("mipsel-linux-gnu-readelf", "-SW", elf).splitlines():
        m = re.match(r"\s*\[\s*\d+\]\s+(\S+)\s+\S+\s+([0-9a-f]{8})\s+[0-9a-f]+\s+([0-9a-f]+)", line)
        if m:
            out[m.group(1)] = (int(m.group(2), 16), int(m.group(3), 16))
    return out


def functions(elf, text):
    starts, sizeless = {}, set()
    for line in run("mipsel-linux-gnu-readelf", "-sW", elf).splitlines():
        f = line.split()
        if len(f) >= 8 and f[3] == "FUNC" and f[6] != "UND":
            addr, size = int(f[1], 16), int(f[2], 0)
            if text[0] <= addr < text[0] + text[1]:
                if size:
                    starts[addr] = max(starts.get(addr, 0), addr + size)
                else:
                    sizeless.add(addr)
    # Hand-written assembly (the console SDK's BIOS stubs, _start) declares functions without
    # a size: each ends where the next function starts.
    bounds = sorted(set(starts) | sizeless) + [text[0] + text[1]]
    for addr in sizeless - set(starts):
        starts[addr] = bounds[bounds.index(addr) + 1]
    return starts


def relocs(elf):
    """(section, offset, type, symbol key) in file order."""
    out, sec = [], None
    for line in run("mipsel-linux-gnu-readelf", "-rW", elf).splitlines():
        m = re.match(r"Relocation section '\.rel(\S+)'", line)
        if m:
            sec = m.group(1)
            continue
        f = line.split()
        if sec and len(f) >= 3 and re.fullmatch(r"[0-9a-f]{8}", f[0]) and f[2].startswith("R_MIPS"):
            out.append((sec, int(f[0], 16), f[2], " ".join(f[3:])))
    return out


def string_ranges(map_file):
    ranges = []
    lines = open(map_file).read().splitlines()
    for i, line in enumerate(lines):
        s = line.split()
        if not s or not s[0].startswith(".rodata.str"):
            continue
        nums = s[1:] if len(s) >= 3 else (lines[i + 1].split() if i + 1 < len(lines) else [])
        if len(nums) >= 2 and nums[0].startswith("0x") and nums[1].startswith("0x"):
            a, n = int(nums[0], 16), int(nums[1], 16)
            if n:
                ranges.append((a, a + n, s[0].startswith(".rodata.str1.")))
    return ranges


def pct(a, b):
    return "%6.2f%%" % (100.0 * a / b) if b else "   n/a "


def report(c):
    """Prints the table of counts c (kind: truth, found, hits, right findings); the goals as
    (name, figure, goal)."""
    ratio = lambda a, b: a / b if b else 1.0
    f, t, ta, lo, s, p, w = (c[k] for k in ("f", "t", "ta", "lo", "s", "p", "w"))
    print("%-22s %8s %8s %9s %9s  goal" % ("kind", "truth", "found", "recall", "precision"))
    print("%-22s %8d %8d %9s %9s  recall >= 99.5%%, precision >= 99.5%%" %
          ("function starts", f[0], f[1], pct(f[2], f[0]), pct(f[3], f[1])))
    print("%-22s %8d %8d %9s %9s  found with exact count >= 97%%" %
          ("jump tables (exact)", t[0], t[1], pct(t[2], t[0]), pct(t[3], t[1])))
    print("%-22s %8d %8d %9s %9s" % ("jump tables (address)", ta[0], ta[1], pct(ta[2], ta[0]), ""))
    print("%-22s %8d %8d %9s %9s  recall >= 98%%, precision >= 99.5%%" %
          ("%hi/%lo pairs", lo[0], lo[1], pct(lo[2], lo[0]), pct(lo[3], lo[1])))
    print("%-22s %8d %8d %9s %9s  recall >= 99%%, precision >= 99%%" %
          ("strings", s[0], s[1], pct(s[2], s[0]), pct(s[3], s[1])))
    print("%-22s %8d %8d %9s %9s" % ("pointer words", p[0], p[1], pct(p[2], p[0]), pct(p[3], p[1])))
    print("%-22s %8d %8s %9s %9s  >= 99.9%%" % ("code vs data words", w[0], "", pct(w[2], w[0]), ""))
    print("counts " + " ".join("%s=%s" % (k, ",".join(map(str, v))) for k, v in c.items()))
    # (name, figure, what --check requires, the goal the table prints)
    return [
        ("function starts recall", ratio(f[2], f[0]), 0.97, 0.995),
        ("function starts precision", ratio(f[3], f[1]), 0.99, 0.995),
        ("jump tables with exact count", ratio(t[2], t[0]), 0.97, 0.97),
        ("pairs recall", ratio(lo[2], lo[0]), 0.98, 0.98),
        ("pairs precision", ratio(lo[3], lo[1]), 0.995, 0.995),
        ("strings recall", ratio(s[2], s[0]), 0.95, 0.99),
        ("strings precision", ratio(s[3], s[1]), 0.99, 0.99),
        ("code vs data words", ratio(w[2], w[0]), 0.995, 0.999),
    ]


def sum_reports(files):
    """--sum OUT...: the tables of several runs' outputs added up."""
    total = {}
    for name in files:
        for line in open(name):
            if line.startswith("counts "):
                for item in line.split()[1:]:
                    k, v = item.split("=")
                    total[k] = [a + int(b) for a, b in zip(total.get(k, [0, 0, 0, 0]), v.split(","))]
    print("== all %d" % len(files))
    report(total)
    return 0


def main():
    if sys.argv[1] == "--sum":
        return sum_reports(sys.argv[2:])
    elf, map_file, bin_file, dump = sys.argv[1:5]
    image = open(bin_file, "rb").read()
    secs = sections(elf)
    base = secs[".text"][0]
    text = secs[".text"]
    word = lambda a: struct.unpack_from("<I", image, a - base)[0] if 0 <= a - base <= len(image) - 4 else None
    in_text = lambda a: text[0] <= a < text[0] + text[1]

    funcs = functions(elf, text)
    starts = sorted(funcs)

    def func_of(a):
        k = bisect.bisect_right(starts, a) - 1
        return starts[k] if k >= 0 and a < funcs[starts[k]] else None

    rel = relocs(elf)
    # Jump tables: computed below, once the pairs say where each table is addressed.
    def jump_tables(starts_at):
      tables, cur = [], None
      for sec, off, typ, _ in sorted((r for r in rel if r[0].startswith(".rodata") and r[2] == "R_MIPS_32"),
                                     key=lambda r: r[1]):
        v = word(off)
        f = func_of(v) if v is not None and in_text(v) else None
        if f is None or v in funcs:
            cur = None
            continue
        if cur and cur[0] + 4 * cur[1] == off and cur[2] == f and off not in starts_at:
            cur[1] += 1
        else:
            cur = [off, 1, f]
            tables.append(cur)
      return tables
    # Pairs. The relocations of an ld -q output are not in the order the assembler wrote
    # them: a LO16's HI16 is the nearest one before it (by address) of the same symbol whose
    # lui writes the register the LO16's instruction reads, else the nearest of that symbol.
    his = {}
    for sec, off, typ, sym in rel:
        if sec == ".text" and typ == "R_MIPS_HI16":
            his.setdefault(sym, []).append(off)
    for v in his.values():
        v.sort()
    pairs = {}
    for sec, off, typ, sym in rel:
        if sec != ".text" or typ != "R_MIPS_LO16" or sym not in his:
            continue
        cands = his[sym]
        k = bisect.bisect_left(cands, off) - 1
        if k < 0:
            continue
        lo = word(off)
        pick = cands[k]
        for j in range(k, max(-1, k - 64), -1):
            if (word(cands[j]) >> 16) & 31 == (lo >> 21) & 31:
                pick = cands[j]
                break
        hi = word(pick)
        pairs[off] = (((hi & 0xFFFF) << 16) + (((lo & 0xFFFF) ^ 0x8000) - 0x8000)) & 0xFFFFFFFF
    tables = jump_tables(set(pairs.values()))
    # Strings: the .rodata.str* input sections, and char arrays (data objects that hold
    # exactly one string, such as __func__).
    strings, char_arrays, blobs = set(), set(), set()
    for line in run("mipsel-linux-gnu-readelf", "-sW", elf).splitlines():
        f = line.split()
        if len(f) >= 8 and f[3] == "OBJECT" and f[6] != "UND":
            addr, size = int(f[1], 16), int(f[2], 0)
            # An object that holds more than its first text and zeros (a sound
            # sample whose header begins "VAGp\0") is no string.
            if base <= addr and addr + size <= base + len(image) and not in_text(addr):
                b = image[addr - base:addr - base + size]
                z = b.find(0)
                if z > 0 and any(b[z:]):
                    blobs.add(addr)
            if size >= 5 and base <= addr and addr + size <= base + len(image) and not in_text(addr):
                b = image[addr - base:addr - base + size]
                if b[-1] == 0 and 0 not in b[:-1] and all(32 <= c < 127 or c in (9, 10, 13) for c in b[:-1]):
                    strings.add(addr)
            # A char array of text without its own zero (static const char rgb[3] = "RGB"), the
            # padding behind it zero: text either way, neither truth nor a false finding.
            if 1 <= size and base <= addr and addr + size < base + len(image) and not in_text(addr):
                b = image[addr - base:addr - base + size]
                if image[addr + size - base] == 0 and all(32 <= c < 127 for c in b):
                    char_arrays.add(addr)
    def text_at(a):
        """Length of the printable text ended by a zero at a, or None."""
        if not (base <= a < base + len(image)) or in_text(a):
            return None
        q = a - base
        while q < len(image) and (32 <= image[q] < 127 or image[q] in (9, 10, 13)):
            q += 1
        return q - (a - base) if q < len(image) and image[q] == 0 else None

    addressed = set(pairs.values()) | {word(off) for sec, off, typ, _ in rel
                                       if sec != ".text" and typ == "R_MIPS_32" and word(off) is not None}
    ranges = string_ranges(map_file) if map_file != "-" else []
    for a in addressed:
        n = text_at(a)
        if not n:
            continue
        # Only byte strings: wide ones (.rodata.str4.*) read as one character each.
        if (map_file == "-" and a not in blobs) or any(r0 <= a < r1 and narrow for r0, r1, narrow in ranges):
            strings.add(a)
    for a, e, _ in ranges:
        p = a
        while p < e:
            if image[p - base] == 0:
                p += 1
                continue
            q = p
            while q < e and image[q - base] != 0:
                q += 1
            if q - p >= 4:
                strings.add(p)
            p = q + 1

    # The analysis.
    got_f, got_t, got_lo, got_s, got_p, code_runs = set(), {}, {}, set(), set(), []
    for line in open(dump):
        f = line.split()
        if f[0] == "F":
            got_f.add(int(f[1], 16))
        elif f[0] == "T":
            got_t[int(f[1], 16)] = int(f[2], 0)
        elif f[0] == "R" and f[2] == "lo":
            got_lo[int(f[1], 16)] = int(f[3], 16)
        elif f[0] == "S":
            got_s.add(int(f[1], 16))
        elif f[0] == "P":
            got_p.add(int(f[1], 16))
        elif f[0] == "C":
            code_runs.append((int(f[1], 16), int(f[2], 16)))

    true_f = set(funcs)
    hit_f = len(true_f & got_f)
    exact_t = sum(1 for a, n, _ in tables if got_t.get(a) == n)
    found_t = sum(1 for a, n, _ in tables if a in got_t)
    true_t_addr = {a for a, _, _ in tables}
    hit_lo = sum(1 for a, t in pairs.items() if got_lo.get(a) == t)
    right_lo = sum(1 for a, t in got_lo.items() if pairs.get(a) == t)
    hit_s = len(strings & got_s)
    table_words = {a + 4 * k for a, n, _ in tables for k in range(n)}
    pointers = {off for sec, off, typ, _ in rel
                if sec != ".text" and typ == "R_MIPS_32" and off not in table_words and word(off) is not None}
    hit_p = len(pointers & got_p)
    # Words.
    code = bytearray((len(image) + 3) // 4)
    for a, b in code_runs:
        for w in range((a - base) // 4, (b - base) // 4 + 1):
            code[w] = 1
    nwords = len(image) // 4
    right_w = 0
    for w in range(nwords):
        right_w += (code[w] == 1) == in_text(base + 4 * w)

    counts = dict(f=(len(true_f), len(got_f), hit_f, hit_f),
                  t=(len(tables), len(got_t), exact_t, sum(1 for a in got_t if a in true_t_addr)),
                  ta=(len(tables), len(got_t), found_t, 0),
                  lo=(len(pairs), len(got_lo), hit_lo, right_lo),
                  s=(len(strings), len(got_s - (char_arrays - strings)), hit_s, len(got_s & strings)),
                  p=(len(pointers), len(got_p), hit_p, hit_p),
                  w=(nwords, 0, right_w, 0))
    goals = report(counts)
    for name, value, _, goal in goals:
        if value < goal:
            print("goal missed: %s %.2f%% < %.1f%%" % (name, 100 * value, 100 * goal))
    failed = [g for g in goals if g[1] < g[2]]
    for name, value, floor, _ in failed:
        print("below the floor --check requires: %s %.2f%% < %.1f%%" % (name, 100 * value, 100 * floor))
    if "-v" in sys.argv:
        for a in sorted(true_f - got_f)[:40]:
            print("missed function %08X" % a)
        for a in sorted(got_f - true_f)[:40]:
            print("false function %08X" % a)
        for a, n, _ in tables:
            if got_t.get(a) != n:
                print("table %08X %d: got %s" % (a, n, got_t.get(a)))
        for a in sorted(got_t):
            if a not in true_t_addr:
                print("false table %08X %d" % (a, got_t[a]))
        miss = [a for a, t in pairs.items() if got_lo.get(a) != t]
        for a in sorted(miss)[:40]:
            print("missed pair %08X -> %08X (got %s)" % (a, pairs[a], got_lo.get(a)))
        wrong = [a for a, t in got_lo.items() if pairs.get(a) != t]
        for a in sorted(wrong)[:40]:
            print("wrong pair %08X -> %08X (truth %s)" % (a, got_lo[a], pairs.get(a)))
        for a in sorted(strings - got_s)[:400]:
            print("missed string %08X %r" % (a, image[a - base:a - base + 24]))
        for a in sorted(got_s - strings - char_arrays)[:40]:
            print("false string %08X %r" % (a, image[a - base:a - base + 24]))


    return 1 if failed and "--check" in sys.argv else 0


if __name__ == "__main__":
    sys.exit(main())
