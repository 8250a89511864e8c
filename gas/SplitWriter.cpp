// The split: the span's source cut at its functions into the files of a project that builds it.
#include "gas/SplitWriter.h"

#include "gas/GasSyntax.h"
#include "gas/SourceWalk.h"
#include "platform/Scheduler.h"

#include <nettle/sha1.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <optional>

namespace gas {

namespace {

// Turns an analysed span into the files of a GNU make project: assembler pieces, C files that
// include them, a linker script, a make fragment, and the sha1 the rebuilt bytes must have.
// SplitSegment builds one SourceModel, cuts the span into pieces and goes over them twice on
// several threads: first for the names that cross pieces, then for the text, which needs the first
// pass's results. It then lays the files out in address order. ListSegmentNames fills the kind of
// name list NameBase searches when an overlay refers to its main program, and ProjectCommonFiles
// writes what the segments share.
constexpr const char* kDefaultCc = "mipsel-linux-gnu-gcc";
constexpr const char* kDefaultCflags = "-O2 -march=r3000 -mabi=32 -msoft-float";

// Eight digits with leading zeros, so file names made from addresses sort in address order: 0x1F00
// gives 00001F00.
std::string Hex8(uint32_t n)
{
    char sz[16];
    std::snprintf(sz, sizeof sz, "%08X", n);
    return sz;
}

// Hashes the parts as if they lay end to end, so a header and a span kept in separate buffers give
// the sum of the file that joins them.
std::string Sha1(const std::vector<std::pair<const uint8_t*, size_t>>& parts)
{
    sha1_ctx ctx;
    sha1_init(&ctx);
    for (const auto& [p, n] : parts)
        sha1_update(&ctx, n, p);
    uint8_t digest[SHA1_DIGEST_SIZE];
    sha1_digest(&ctx, sizeof digest, digest);
    std::string s;
    for (const uint8_t b : digest) {
        s += "0123456789abcdef"[b >> 4];
        s += "0123456789abcdef"[b & 15];
    }
    return s;
}

// A piece of the span that is a file of its own: a function, or what lies
// between two functions.
struct Piece {
    // A piece is [nFrom, nTo). nTo has 64 bits because the walk's end may be 2^32.
    uint32_t nFrom = 0;
    uint64_t nTo = 0;
    bool bFunction = false;
    // True from the start for a function. For a gap the first threaded pass sets it on meeting an
    // instruction; the section, the file's name and its opening directives follow from it.
    bool bCode = false;  // a piece between functions that holds instructions all the same
    size_t nObject = 0;  // the object the linker places it from: a C file's, or its own
    std::string strName; // a function's name
    std::string strText;
};

// Where the span is cut: at every function's start and end, the functions
// in address order (one that begins inside another is part of it).
std::vector<Piece> CutAtFunctions(const Walk& walk, const CSymbols& symbols)
{
    // The result covers the walk's span without holes or overlaps: x is the end of what is already
    // cut, and a gap piece fills the space up to the next function. For a span 0x100 to 0x400 with
    // one function 0x180 to 0x200, the pieces are 0x100-0x180, 0x180-0x200 and 0x200-0x400.
    std::vector<std::pair<uint32_t, uint32_t>> functions;
    for (const analysis::Function& f : walk.result.functions)
        if (walk.InSpan(f.nStart))
            functions.emplace_back(f.nStart, f.nEnd);
    // Orders by start, then by stored end. Of several entries with one start, the first gives the
    // piece, and the others then lie below x and are passed over.
    std::sort(functions.begin(), functions.end());
    std::vector<Piece> pieces;
    uint64_t x = walk.a;
    for (size_t i = 0; i < functions.size(); ++i) {
        const uint32_t nStart = functions[i].first;
        if (nStart < x)
            continue;
        // An end of 0 stands for 2^32, one past the last address. The next line keeps the piece at
        // least one byte long, so x always advances, and inside the span.
        uint64_t nEnd = functions[i].second == 0 ? uint64_t{1} << 32 : functions[i].second;
        nEnd = std::min(std::max(nEnd, uint64_t{nStart} + 1), walk.e);
        // Looks past entries with the same start for the next greater one and stops the piece
        // there, so two pieces never share a byte: 0x100-0x200 followed by a start at 0x180 is cut
        // to 0x100-0x180.
        for (size_t j = i + 1; j < functions.size(); ++j)
            if (functions[j].first > nStart) {
                nEnd = std::min<uint64_t>(nEnd, functions[j].first);
                break;
            }
        if (nStart > x)
            pieces.push_back({static_cast<uint32_t>(x), nStart, false, false, 0, {}, {}});
        Piece f{nStart, nEnd, true, true, 0, {}, {}};
        if (const Symbol* s = symbols.Find(nStart))
            f.strName = symbols.Name(*s);
        pieces.push_back(std::move(f));
        x = nEnd;
    }
    if (x < walk.e)
        pieces.push_back({static_cast<uint32_t>(x), walk.e, false, false, 0, {}, {}});
    return pieces;
}

} // namespace

// The last name at or below nAddress or, below all of them, the first; null for an empty list.
// With names at 0x100 and 0x200, 0x1FC gives the one at 0x100, and so does 0x80. The list must be
// sorted by address, and the pointer refers into it, so it lasts no longer than the list stays
// unchanged.
const std::pair<uint32_t, std::string>* NameBase(const SegmentNames& names, uint32_t nAddress)
{
    const auto& list = names.names;
    auto it = std::upper_bound(list.begin(), list.end(), nAddress,
                               [](uint32_t x, const std::pair<uint32_t, std::string>& n) { return x < n.first; });
    if (it != list.begin())
        return &*std::prev(it);
    return list.empty() ? nullptr : &list.front();
}

SegmentNames ListSegmentNames(const analysis::ImageView& image, const analysis::Result& result,
                              const std::vector<std::pair<uint32_t, std::string>>& userNames,
                              const std::vector<ForcedRegion>& regions, const std::string& strPrefix,
                              std::vector<uint32_t>* pOutside)
{
    SourceModel model(image, result, regions);
    // The prefix has to be set before the model is built, since that is where the names are made
    // and the symbols frozen. SplitSegment keeps the same order.
    model.symbols.SetSegmentPrefix(strPrefix);
    BuildSourceModel(model, userNames);
    SegmentNames out;
    out.nStart = model.layout.nStart;
    out.nEnd = model.layout.End();
    for (const Symbol& s : model.symbols.All()) {
        if (!InSpan(s.nAddress, out.nStart, out.nEnd)) {
            // Addresses are appended to what the caller's list already holds.
            if (pOutside != nullptr)
                pOutside->push_back(s.nAddress);
            continue;
        }
        std::string strName = model.symbols.Name(s);
        // The assembler keeps .L labels local to their object, so another segment could not link
        // against one.
        if (!strName.starts_with(".L"))
            out.names.emplace_back(s.nAddress, std::move(strName));
    }
    return out;
}

bool SplitSegment(const analysis::ImageView& image, const analysis::Result& result,
                  const std::vector<std::pair<uint32_t, std::string>>& userNames,
                  const std::vector<ForcedRegion>& regions, const SegmentPlan& plan, SegmentFiles& out,
                  std::string& strError)
{
    // Cleared first, so a refused span leaves no files of an earlier call behind.
    out = {};
    // The span's addresses wrap as the image's do (a module whose base lies
    // below 0); only a span that runs across the top cannot be linked.
    const uint32_t nFirst = image.nBase + image.nStart;
    // The order check comes first because the length would wrap otherwise. The sum is the address
    // one past the last byte, and that too must fit 32 bits: 0x10 bytes at 0xFFFFFFF0 give 2^32
    // and are refused.
    if (image.nEnd < image.nStart || uint64_t{nFirst} + (image.nEnd - image.nStart) >= 1ull << 32) {
        strError = "the span runs past address 0xFFFFFFFF, which no link can place";
        return false;
    }
    SourceModel model(image, result, regions);
    model.symbols.SetSegmentPrefix(plan.strSymbolPrefix);
    BuildSourceModel(model, userNames);
    const Walk& walk = model.walk;
    const CSymbols& symbols = model.symbols;
    const Layout& layout = model.layout;
    std::vector<Piece> pieces = CutAtFunctions(walk, symbols);
    const std::string strSeg = plan.strName;

    // The C files: one per run of functions; what lies between two runs is
    // an object of its own, and one object's .text cannot straddle it.
    size_t nObject = 0;
    // The number goes up unless this piece and the one before are both functions. Function,
    // function, gap, function gives 0, 0, 1, 2, which matches the C files opened and closed
    // further down.
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0 && !(pieces[i].bFunction && pieces[i - 1].bFunction))
            ++nObject;
        pieces[i].nObject = nObject;
    }
    // The piece that holds x, by its start. x must lie in the span: below the first piece the
    // index would wrap around.
    auto pieceOf = [&pieces](uint32_t x) {
        auto it =
            std::upper_bound(pieces.begin(), pieces.end(), x, [](uint32_t v, const Piece& p) { return v < p.nFrom; });
        return static_cast<size_t>(it - pieces.begin()) - 1;
    };
    // The name a reference to x is written with: its own, or that of the
    // object it lies in.
    auto nameAt = [&](uint32_t x) -> std::optional<uint32_t> {
        if (symbols.Find(x) != nullptr)
            return x;
        const auto& objects = model.objects;
        auto it = std::upper_bound(objects.begin(), objects.end(), x,
                                   [](uint32_t v, const Object& o) { return v < o.nStart; });
        if (it != objects.begin() && x < std::prev(it)->nEnd)
            return std::prev(it)->nStart;
        return std::nullopt;
    };

    // Names that another file refers to are made global: branches, jumps and
    // calls, pointers, %hi/%lo pairs whose target lies in another piece.
    const size_t nThreads = std::max<size_t>(1, std::min<size_t>(scheduler::Threads(), 8));
    // One list per piece. A thread claims an index through the atomic counter and then touches
    // just that piece and its list, so the pass needs no lock.
    std::vector<std::vector<uint32_t>> crossing(pieces.size());
    {
        std::atomic<size_t> next{0};
        scheduler::RunWorkers(nThreads, [&](size_t) {
            for (size_t i; (i = next++) < pieces.size();) {
                Piece& p = pieces[i];
                // A target inside the piece itself can stay local, and one outside the span is
                // defined by no file of this segment.
                auto note = [&](uint32_t t) {
                    if (!walk.InSpan(t) || (t >= p.nFrom && t < p.nTo))
                        return;
                    if (const std::optional<uint32_t> n = nameAt(t))
                        crossing[i].push_back(*n);
                };
                walk.ForEachItem(
                    [&](uint32_t x, bool bCode, DataKind kind, uint32_t n) {
                        if (bCode) {
                            p.bCode = true;
                            const uint32_t w = walk.Word(x);
                            uint32_t nTarget = 0;
                            // The test on the bare word comes first and spares decoding
                            // instructions that cannot have a target.
                            if (CInstruction::MayHaveTarget(w) &&
                                CInstruction(w, x).Target(nTarget) != TargetKind::None)
                                note(nTarget);
                            return;
                        }
                        if (kind != DataKind::Pointers)
                            return;
                        // Reads whole aligned words only. An item of 10 bytes at 0x102 ends at
                        // 0x10C, so the words at 0x104 and 0x108 are read and the two bytes before
                        // them are not. Counting in 64 bits keeps the rounding from wrapping at
                        // the top.
                        for (uint64_t y = (uint64_t{x} + 3) & ~uint64_t{3}; y + 4 <= uint64_t{x} + n; y += 4)
                            note(walk.Word(static_cast<uint32_t>(y)));
                    },
                    p.nFrom, p.nTo);
            }
        });
    }
    // The plan's exports are global whether or not a piece here refers to them.
    std::vector<uint32_t> globals = plan.exports;
    for (const auto& list : crossing)
        globals.insert(globals.end(), list.begin(), list.end());
    // The walk sees instructions and pointer words one at a time; an address built from a %hi/%lo
    // pair is known from the references alone, so they are gone through separately.
    for (const analysis::DataRef& r : model.refs)
        if (r.kind != analysis::RefKind::GpRel && walk.InSpan(r.nTarget) && pieceOf(r.nAt) != pieceOf(r.nTarget))
            if (const std::optional<uint32_t> n = nameAt(r.nTarget))
                globals.push_back(*n);
    // Sorted and without duplicates before the threads start, as all the writers share this one
    // list.
    std::sort(globals.begin(), globals.end());
    globals.erase(std::unique(globals.begin(), globals.end()), globals.end());

    // A function's .size is due within its own file.
    CGasWriter::Ends ends = CGasWriter::FunctionEnds(layout, symbols);
    // A piece may end before its function's recorded end, where the next function starts or the
    // span stops. An end left beyond the piece would fall into another file. Clipping can change
    // the order of the ends, hence the sort after it.
    for (auto& [nEnd, pSymbol] : ends)
        nEnd = std::min(nEnd, pieces[pieceOf(pSymbol->nAddress)].nTo);
    std::sort(ends.begin(), ends.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    // Sections are compared by object, not by piece: functions of one run are assembled into the
    // same .text, so a %hi in one can pair with a %lo in the next, while across a gap it cannot.
    // The second function holds for every address, so all targets outside the gp-relative ones are
    // checked.
    const std::vector<uint32_t> loneHis = LoneHis(
        model.refs, [&](uint32_t x) { return static_cast<uint32_t>(pieces[pieceOf(x)].nObject); },
        [](uint32_t) { return true; });

    {
        // This pass may start only once the first has ended on all threads, since bCode picks the
        // section and the list of globals must be complete. From here on the model and the shared
        // lists are just read.
        std::atomic<size_t> next{0};
        scheduler::RunWorkers(nThreads, [&](size_t) {
            for (size_t i; (i = next++) < pieces.size();) {
                Piece& p = pieces[i];
                CGasWriter writer(nullptr, layout, symbols, model.refs, model.objects, &ends);
                writer.SetPiece(p.bCode ? ".text" : ".rodata", p.nFrom, &globals);
                writer.SetLoneHis(&loneHis);
                writer.StartAt(p.nFrom);
                walk.ForEachItem(
                    [&](uint32_t x, bool bCode, DataKind kind, uint32_t n) {
                        if (bCode)
                            writer.Code(x, walk.Word(x));
                        else
                            writer.Data(x, kind, walk.Bytes(x), n);
                    },
                    p.nFrom, p.nTo);
                writer.EndAt(p.nTo);
                // Copied out because the writer, which holds the text, ends with this iteration.
                p.strText.assign(writer.Text().data(), writer.Text().size());
            }
        });
    }

    // The files, in address order.
    const std::string strAsm = "asm/" + strSeg + "/";
    std::string strLd = "/* Segment " + strSeg +
                        ": every object's section at its address, in address order, with no padding\n"
                        " * (SUBALIGN(1) overrides the 16-byte alignment the assembler gives .text). */\n"
                        "OUTPUT_ARCH(mips)\n"
                        "SECTIONS\n{\n    .text 0x" +
                        Hex8(layout.nStart) + " : SUBALIGN(1)\n    {\n";
    std::string strCFile, strCText;
    // A non-empty strCFile means a C file is open. Clearing both strings after the move puts them
    // back in a known state for the next run.
    auto endCFile = [&] {
        if (!strCFile.empty())
            out.files.push_back({strCFile, std::move(strCText), true});
        strCFile.clear();
        strCText.clear();
    };
    // The count decides the names: a single run becomes src/NAME.c, while several each carry the
    // address of their first function, as in src/NAME_80010000.c.
    size_t nRuns = 0;
    for (size_t i = 0; i < pieces.size(); ++i)
        if (pieces[i].bFunction && (i == 0 || !pieces[i - 1].bFunction))
            ++nRuns;
    for (size_t i = 0; i < pieces.size(); ++i) {
        Piece& p = pieces[i];
        if (!p.bFunction) {
            endCFile();
            const std::string strKind = p.bCode ? "text" : "rodata";
            const std::string strPath = strAsm + "data/" + Hex8(p.nFrom) + "." + strKind + ".s";
            std::string strText;
            // This file is assembled on its own, so it must bring the settings and macros itself.
            // A function's file has none, because INCLUDE_ASM and include_asm.h supply them around
            // it.
            if (p.bCode)
                strText = ".set noreorder\n.set noat\n.include \"gte.inc\"\n\n";
            strText += p.strText;
            out.files.push_back({strPath, std::move(strText), false});
            // The make fragment finds the segment's objects by searching the script for build/
            // paths ending in .o, so the form of these entries matters beyond the linker.
            strLd += "        build/" + strPath.substr(0, strPath.size() - 2) + ".o(." + strKind + ")\n";
            continue;
        }
        if (strCFile.empty()) {
            strCFile = nRuns == 1 ? "src/" + strSeg + ".c" : "src/" + strSeg + "_" + Hex8(p.nFrom) + ".c";
            strCText = "#include \"include_asm.h\"\n\n";
            strLd += "        build/" + strCFile.substr(0, strCFile.size() - 2) + ".o(.text)\n";
        }
        // Folder and name must add up to the path of the file pushed next, as the macro joins them
        // with a slash and .s.
        strCText += "INCLUDE_ASM(\"asm/" + strSeg + "\", " + p.strName + ");\n";
        out.files.push_back({strAsm + p.strName + ".s", std::move(p.strText), false});
        out.functions.push_back({p.nFrom, static_cast<uint32_t>(p.nTo - p.nFrom), p.strName, strCFile});
    }
    endCFile();
    // Sections already placed in .text are not matched again; whatever else the assembler or
    // compiler adds to an object is dropped.
    strLd += "    }\n    /DISCARD/ : { *(*) }\n}\n";
    out.files.push_back({strSeg + ".ld", std::move(strLd), false});

    // The names for the linker and for the user's tools (the functions and
    // the symbols both in address order).
    const uint64_t e = layout.End();
    size_t nNextFunction = 0;
    std::string strFromMain; // an overlay's names of main's addresses that main's files do not define
    for (const Symbol& s : symbols.All()) {
        if (plan.pMain != nullptr && InSpan(s.nAddress, plan.pMain->nStart, plan.pMain->nEnd)) {
            // main's name comes from main's build; any other moves with the main name it is relative to.
            const std::pair<uint32_t, std::string>* pBase = NameBase(*plan.pMain, s.nAddress);
            const std::string strName = symbols.Name(s);
            // No line is needed where main has this very name at this address. Otherwise the name
            // is tied to the nearest one of main: with a base at 0x80010000, an address of
            // 0x8001000C is written as base + 0x0000000C, and a second name at the base's own
            // address as a plain alias. If main has no names at all, the symbol falls through to
            // the tests below.
            if (pBase != nullptr && (pBase->first != s.nAddress || pBase->second != strName)) {
                strFromMain += strName + " = " + pBase->second;
                if (pBase->first != s.nAddress)
                    strFromMain += (s.nAddress > pBase->first ? " + 0x" + Hex8(s.nAddress - pBase->first)
                                                              : " - 0x" + Hex8(pBase->first - s.nAddress));
                strFromMain += ";\n";
            }
            if (pBase != nullptr)
                continue;
        }
        if (!InSpan(s.nAddress, layout.nStart, e)) {
            // No file of the segment defines this address, so the linker gets it as a fixed value.
            out.strUndefinedSyms += symbols.Name(s) + " = 0x" + Hex8(s.nAddress) + ";\n";
            continue;
        }
        if (s.bFunction) {
            // Both lists run in address order, so the index only moves forward and the whole loop
            // passes over the functions once.
            while (nNextFunction < out.functions.size() && out.functions[nNextFunction].nAddress < s.nAddress)
                ++nNextFunction;
            const bool bOwn =
                nNextFunction < out.functions.size() && out.functions[nNextFunction].nAddress == s.nAddress;
            // The size of the piece wins over the symbol's, because the piece may have been
            // clipped.
            const uint32_t nSize = bOwn ? out.functions[nNextFunction].nSize : s.nEnd - s.nAddress;
            out.strSymbolAddrs +=
                symbols.Name(s) + " = 0x" + Hex8(s.nAddress) + "; // type:func size:0x" + Hex8(nSize) + "\n";
        } else if (s.kind == SymbolKind::JumpTable) {
            out.strSymbolAddrs += symbols.Name(s) + " = 0x" + Hex8(s.nAddress) + "; // type:jtbl\n";
        } else if (s.kind == SymbolKind::User) {
            out.strSymbolAddrs += symbols.Name(s) + " = 0x" + Hex8(s.nAddress) + ";\n";
        }
    }

    if (!strFromMain.empty()) {
        // Before SECTIONS: main's names come from main.syms.ld, given to the link ahead of this script.
        std::string& strScript = std::find_if(out.files.begin(), out.files.end(), [&](const ProjectFile& f) {
                                     return f.strPath == strSeg + ".ld";
                                 })->strText;
        const size_t nAt = strScript.find("OUTPUT_ARCH");
        strScript.insert(nAt, "/* Addresses in " + plan.pMain->strSegment +
                                  " that its files give no name of their own: relative to one of its names. */\n" +
                                  strFromMain);
    }

    const uint8_t* pSpan = image.pData + image.nStart;
    const size_t nSpan = layout.nLength;
    out.strSha1 = Sha1({{pSpan, nSpan}});
    const std::string strEndian = layout.bLittleEndian ? "-EL" : "-EB";
    // The object list is taken from the script when make reads the fragment. Sorting it does no
    // harm to the layout, because the script names the place of each object.
    std::string strMk = "# Segment " + strSeg + " (written by the split): its objects are those " + strSeg +
                        ".ld names.\n"
                        "SEGMENTS += " +
                        strSeg + "\n" + strSeg + "_OBJS := $(sort $(shell grep -o 'build/[^ ]*\\.o' " + strSeg +
                        ".ld))\n";
    // Set per target, so segments of different byte order or compiler can share one make run.
    // Values given on make's command line still override CC and CFLAGS.
    strMk += "$(" + strSeg + "_OBJS): ENDIAN := " + strEndian + "\n";
    if (!plan.strCc.empty())
        strMk += "$(" + strSeg + "_OBJS): CC := " + plan.strCc + "\n";
    if (!plan.strCflags.empty())
        strMk += "$(" + strSeg + "_OBJS): CFLAGS := " + plan.strCflags + "\n";
    // The assembler reads these files through .include, which make cannot see, so without this
    // line a changed .s file would not rebuild the C object.
    strMk += "$(filter build/src/%,$(" + strSeg + "_OBJS)): $(wildcard asm/" + strSeg +
             "/*.s) include/include_asm.h include/gte.inc\n";
    // An overlay links with main's names as main's build placed them (ld -R would read main's
    // 32-bit addresses sign-extended and find every call into main out of reach).
    const std::string strMainSyms = plan.pMain == nullptr ? "" : "build/" + plan.pMain->strSegment + ".syms.ld";
    strMk += "build/" + strSeg + ".elf: $(" + strSeg + "_OBJS) " + strSeg + ".ld undefined_syms.txt" +
             (strMainSyms.empty() ? "" : " " + strMainSyms) +
             "\n"
             "\t$(LD) " +
             strEndian + " -nostdlib -e 0x" + Hex8(layout.nStart) + " -T undefined_syms.txt" +
             (strMainSyms.empty() ? "" : " -T " + strMainSyms) + " -T " + strSeg + ".ld -o $@ $(" + strSeg + "_OBJS)\n";
    // Writes main's linked names as assignments for the overlays. Absolute symbols are left out,
    // and the last eight digits are kept, so ffffffff80010000 becomes 0x80010000. The doubled
    // dollar signs reach awk as single ones.
    if (plan.bHasOverlays)
        strMk += "NM ?= $(CROSS)nm\n"
                 "build/" +
                 strSeg + ".syms.ld: build/" + strSeg +
                 ".elf\n"
                 "\t$(NM) -g --defined-only $< | awk 'NF == 3 && $$2 != \"A\" {printf \"%s = 0x%s;\\n\", $$3, "
                 "substr($$1, length($$1) - 7)}' > $@\n";
    strMk += "build/" + strSeg + ".bin: build/" + strSeg + ".elf\n\t$(OBJCOPY) -O binary -j .text $< $@\n";
    // Without an original both arguments are left out, and check.sh then reports a mismatch by its
    // sha1 alone.
    const std::string strOriginal =
        plan.strOriginal.empty() ? "" : " '" + plan.strOriginal + "' " + std::to_string(plan.nFileOffset);
    strMk += "TARGETS += build/" + strSeg + ".bin\n";
    std::string strCheck = "check-" + strSeg + ": build/" + strSeg + ".bin\n\t@sh tools/check.sh " + strSeg +
                           " build/" + strSeg + ".bin " + out.strSha1 + " 0x" + Hex8(layout.nStart) + strOriginal +
                           "\n";
    // The header stays out of the linker script, since it lies in front of the linked span. Its
    // bytes are taken from .data by objcopy and joined with the .bin by cat.
    if (plan.format == SegmentFormat::ConsoleExe && !plan.header.empty()) {
        // The header as bytes of its own object, in front of the text.
        std::string strHeader = "/* The console executable's header, in front of the text. */\n.section .data\n";
        // Sixteen bytes to a line, with a shorter last one: a header of 20 bytes gives lines of 16
        // and 4.
        for (size_t k = 0; k < plan.header.size(); k += 16) {
            strHeader += ".byte ";
            for (size_t j = k; j < std::min(k + 16, plan.header.size()); ++j) {
                char sz[8];
                std::snprintf(sz, sizeof sz, j == k ? "0x%02x" : ",0x%02x", plan.header[j]);
                strHeader += sz;
            }
            strHeader += '\n';
        }
        out.files.push_back({strAsm + "header.s", std::move(strHeader), false});
        // Header first, then span, in the order in which the rule below joins the two files.
        out.strExeSha1 = Sha1({{plan.header.data(), plan.header.size()}, {pSpan, nSpan}});
        const std::string strExe = "build/" + strSeg + ".exe";
        // The header's object is not named in the script and so is missing from the segment's
        // object list; it needs its own byte order setting.
        strMk += "build/asm/" + strSeg + "/header.o: ENDIAN := " + strEndian + "\n";
        strMk += strExe + ": build/asm/" + strSeg + "/header.o build/" + strSeg +
                 ".bin\n\t$(OBJCOPY) -O binary -j .data $< $@.header\n\tcat $@.header build/" + strSeg + ".bin > $@\n";
        strMk += "TARGETS += " + strExe + "\n";
        // The address that byte 0 of the file corresponds to, so check.sh can report a difference
        // in either part: text at 0x80010000 behind a header of 0x800 bytes gives 0x8000F800. The
        // file offset steps back by the same size, but not below 0.
        const uint32_t nHeaderAddress = layout.nStart - static_cast<uint32_t>(plan.header.size());
        const std::string strExeOriginal =
            plan.strOriginal.empty()
                ? ""
                : " '" + plan.strOriginal + "' " +
                      std::to_string(plan.nFileOffset - std::min<uint64_t>(plan.nFileOffset, plan.header.size()));
        // Replaces the plain check, so that one target compares both the .bin and the .exe.
        strCheck = "check-" + strSeg + ": build/" + strSeg + ".bin " + strExe + "\n\t@sh tools/check.sh " + strSeg +
                   " build/" + strSeg + ".bin " + out.strSha1 + " 0x" + Hex8(layout.nStart) + strOriginal +
                   "\n\t@sh tools/check.sh " + strSeg + " " + strExe + " " + out.strExeSha1 + " 0x" +
                   Hex8(nHeaderAddress) + strExeOriginal + "\n";
    }
    strMk += ".PHONY: check-" + strSeg + "\nCHECKS += check-" + strSeg + "\n" + strCheck;
    out.files.push_back({strSeg + ".mk", std::move(strMk), false});
    return true;
}

std::vector<ProjectFile> ProjectCommonFiles(const std::vector<SegmentPlan>& segments)
{
    std::string strCc = kDefaultCc, strCflags = kDefaultCflags;
    // The first segment that sets a compiler or flags decides the defaults, and what it leaves
    // empty keeps the built-in value. The others bring their own through their fragments.
    for (const SegmentPlan& s : segments) {
        if (!s.strCc.empty())
            strCc = s.strCc;
        if (!s.strCflags.empty())
            strCflags = s.strCflags;
        if (!s.strCc.empty() || !s.strCflags.empty())
            break;
    }
    std::string strMake = "# The project's build (GNU make): `make` rebuilds every segment, `make check` compares\n"
                          "# each with the original's bytes. CC and CFLAGS build the C files and may be given on\n"
                          "# the command line (make check CFLAGS=...); SCAFFOLD_* is what the project itself needs.\n"
                          "CROSS ?= mipsel-linux-gnu-\n"
                          "AS := $(CROSS)as\n"
                          "LD := $(CROSS)ld\n"
                          "OBJCOPY := $(CROSS)objcopy\n"
                          "CC := " +
                          strCc + "\nCFLAGS := " + strCflags +
                          "\n"
                          "# Top-level asm kept in order, no section padded or moved, nothing position-independent.\n"
                          "SCAFFOLD_CFLAGS := -G0 -mno-abicalls -fno-pic -fno-toplevel-reorder -Iinclude -Wa,-Iinclude "
                          "-Wa,--no-pad-sections\n"
                          "SCAFFOLD_ASFLAGS := -march=r3000 -G0 -mno-pdr -no-pad-sections -Iinclude\n"
                          "SEGMENTS :=\nTARGETS :=\nCHECKS :=\n\n";
    // The fragments append to lists that must be set empty before them, and the rules for all and
    // check must follow, because make expands prerequisites as it reads a rule.
    for (const SegmentPlan& s : segments)
        strMake += "include " + s.strName + ".mk\n";
    strMake += "\n.PHONY: all check clean\n"
               "all: $(TARGETS)\n"
               "check: $(CHECKS)\n"
               "clean:\n\trm -rf build\n\n"
               "build/src/%.o: src/%.c\n"
               "\t@mkdir -p $(dir $@)\n"
               "\t$(CC) $(CFLAGS) $(SCAFFOLD_CFLAGS) $(ENDIAN) -c $< -o $@\n"
               "build/asm/%.o: asm/%.s\n"
               "\t@mkdir -p $(dir $@)\n"
               "\t$(AS) $(SCAFFOLD_ASFLAGS) $(ENDIAN) $< -o $@\n";

    // The macro restores reorder and at after the include, so compiled C that follows is assembled
    // as usual. The GTE macros are included once, ahead of any function that uses them. The
    // compiler must keep top-level asm in order for both to hold.
    const std::string strIncludeAsm =
        "/* Includes a function's assembler file in place of its C: replace the line by the C. */\n"
        "#ifndef INCLUDE_ASM_H\n#define INCLUDE_ASM_H\n\n"
        "#define INCLUDE_ASM(FOLDER, NAME)                                                  \\\n"
        "    __asm__(\".section .text\\n\"                                                    \\\n"
        "            \"\\t.set noat\\n\\t.set noreorder\\n\"                                     \\\n"
        "            \"\\t.include \\\"\" FOLDER \"/\" #NAME \".s\\\"\\n\"                             \\\n"
        "            \"\\t.set reorder\\n\\t.set at\\n\")\n\n"
        "__asm__(\".include \\\"gte.inc\\\"\\n\");\n\n"
        "#endif\n";
    CText gte;
    AppendGteMacros(gte);
    // cmp skips the offset in the original alone and compares no more bytes than the built file
    // has. It counts from 1, so byte 17 at address 0x80010000 is reported as 0x80010010. If cmp
    // names no byte, the script reports the length instead. Any mismatch exits with 1, which makes
    // the make target fail.
    const std::string strCheck =
        "#!/bin/sh\n"
        "# check.sh SEGMENT FILE SHA1 ADDRESS [ORIGINAL OFFSET]: FILE against the original's sha1; on a\n"
        "# difference, the first differing address where the original is at hand.\n"
        "seg=$1 file=$2 want=$3 addr=$4 orig=$5 off=$6\n"
        "got=$(sha1sum < \"$file\" | cut -d' ' -f1)\n"
        "if [ \"$got\" = \"$want\" ]; then echo \"$seg: $file OK\"; exit 0; fi\n"
        "echo \"$seg: $file differs from the original (sha1 $got, expected $want)\" >&2\n"
        "if [ -n \"$orig\" ] && [ -r \"$orig\" ]; then\n"
        "  n=$(wc -c < \"$file\")\n"
        "  at=$(cmp -i 0:\"$off\" -n \"$n\" \"$file\" \"$orig\" 2>/dev/null | sed -n 's/.* \\(byte\\|char\\) "
        "\\([0-9]*\\).*/\\2/p')\n"
        "  if [ -n \"$at\" ]; then\n"
        "    printf '%s: first difference at address 0x%08X\\n' \"$seg\" $(( (addr + at - 1) & 0xFFFFFFFF )) >&2\n"
        "  else\n"
        "    echo \"$seg: $file is $n bytes, not the original's length\" >&2\n"
        "  fi\n"
        "fi\n"
        "exit 1\n";
    return {{"Makefile", std::move(strMake), false},
            {"include/include_asm.h", strIncludeAsm, false},
            {"include/gte.inc", std::string(gte.view()), false},
            {"tools/check.sh", strCheck, false}};
}

} // namespace gas
