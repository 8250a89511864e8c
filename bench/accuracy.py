#!/usr/bin/env python3
"""Scores the analysis of an image against the truth its ELF (linked with ld -q) and link map hold.

usage: bench/accuracy.py ELF MAP BIN DUMP

Truth:
  function starts  STT_FUNC symbols of nonzero size in .text
  jump tables      runs of R_MIPS_32 words in .rodata whose values point into .text but not at a
                   function start, split where the function they point into changes
  %hi/%lo pairs    every R_MIPS_LO16 in .text with the R_MIPS_HI16 of the same symbol before it;
                   the target is what the two linked instructions form
  strings          in the .rodata.str* input sections of the link map, every run of at least 4
                   bytes ended by a zero byte (whatever its bytes)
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
    starts = {}
    for line in run("mipsel-linux-gnu-readelf", "-sW", elf).splitlines():
        f = line.split()
        if len(f) >= 8 and f[3] == "FUNC" and f[6] != "UND":
            addr, size = int(f[1], 16), int(f[2], 0)
            if size and text[0] <= addr < text[0] + text[1]:
                starts[addr] = addr + size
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
                ranges.append((a, a + n))
    return ranges


def pct(a, b):
    return "%6.2f%%" % (100.0 * a / b) if b else "   n/a "


def main():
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
    strings = set()
    for line in run("mipsel-linux-gnu-readelf", "-sW", elf).splitlines():
        f = line.split()
        if len(f) >= 8 and f[3] == "OBJECT" and f[6] != "UND":
            addr, size = int(f[1], 16), int(f[2], 0)
            if size >= 5 and base <= addr and addr + size <= base + len(image) and not in_text(addr):
                b = image[addr - base:addr - base + size]
                if b[-1] == 0 and 0 not in b[:-1] and all(32 <= c < 127 or c in (9, 10, 13) for c in b[:-1]):
                    strings.add(addr)
    for a, e in string_ranges(map_file):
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

    ratio = lambda a, b: a / b if b else 1.0
    goals = [
        ("function starts recall", ratio(hit_f, len(true_f)), 0.97),
        ("function starts precision", ratio(hit_f, len(got_f)), 0.99),
        ("jump tables with exact count", ratio(exact_t, len(tables)), 0.98),
        ("pairs recall", ratio(hit_lo, len(pairs)), 0.98),
        ("pairs precision", ratio(right_lo, len(got_lo)), 0.995),
        ("strings recall", ratio(hit_s, len(strings)), 0.95),
        ("strings precision", ratio(len(got_s & strings), len(got_s)), 0.99),
    ]
    print("%-22s %8s %8s %9s %9s  goal" % ("kind", "truth", "found", "recall", "precision"))
    print("%-22s %8d %8d %9s %9s  recall >= 97%%, precision >= 99%%" %
          ("function starts", len(true_f), len(got_f), pct(hit_f, len(true_f)), pct(hit_f, len(got_f))))
    print("%-22s %8d %8d %9s %9s  found with exact count >= 98%%" %
          ("jump tables (exact)", len(tables), len(got_t), pct(exact_t, len(tables)),
           pct(sum(1 for a in got_t if a in true_t_addr), len(got_t))))
    print("%-22s %8d %8d %9s %9s" % ("jump tables (address)", len(tables), len(got_t), pct(found_t, len(tables)), ""))
    print("%-22s %8d %8d %9s %9s  recall >= 98%%, precision >= 99.5%%" %
          ("%hi/%lo pairs", len(pairs), len(got_lo), pct(hit_lo, len(pairs)), pct(right_lo, len(got_lo))))
    print("%-22s %8d %8d %9s %9s  recall >= 95%%, precision >= 99%%" %
          ("strings", len(strings), len(got_s), pct(hit_s, len(strings)), pct(len(got_s & strings), len(got_s))))
    print("%-22s %8d %8d %9s %9s" % ("pointer words", len(pointers), len(got_p), pct(hit_p, len(pointers)),
                                      pct(hit_p, len(got_p))))
    print("%-22s %8d %8s %9s %9s  >= 99.5%%" % ("code vs data words", nwords, "", pct(right_w, nwords), ""))
    goals.append(("code vs data words", ratio(right_w, nwords), 0.995))
    missed = [g for g in goals if g[1] < g[2]]
    for name, value, goal in missed:
        print("goal missed: %s %.2f%% < %.1f%%" % (name, 100 * value, 100 * goal))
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
        for a in sorted(strings - got_s)[:40]:
            print("missed string %08X %r" % (a, image[a - base:a - base + 24]))
        for a in sorted(got_s - strings)[:40]:
            print("false string %08X %r" % (a, image[a - base:a - base + 24]))


    return 1 if missed and "--check" in sys.argv else 0


if __name__ == "__main__":
    sys.exit(main())
