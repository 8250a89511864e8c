// The assembler source writer: the text of each item of a span, in the sections that rebuild it.
#include "gas/GasWriter.h"

#include "decoder/Decoder.h"
#include "gas/GasSyntax.h"
#include "gas/SourceWalk.h"

#include <algorithm>

namespace gas {

namespace {

constexpr size_t kFlushAt = 1u << 22;
// A line of .byte holds this many, one of .ascii this many characters.
constexpr uint32_t kBytesPerLine = 8;
constexpr uint32_t kCharsPerLine = 48;

void AppendHex(CText& out, uint32_t n)
{
    char buf[8];
    int i = 8;
    do {
        buf[--i] = "0123456789abcdef"[n & 15];
        n >>= 4;
    } while (n != 0);
    out += "0x";
    out.append(buf + i, static_cast<size_t>(8 - i));
}

// A signed offset as GNU as reads it: "+ 0x10", "- 0x10".
void AppendOffset(CText& out, int64_t n)
{
    out += n < 0 ? " - " : " + ";
    AppendHex(out, static_cast<uint32_t>(n < 0 ? -n : n));
}

// Where a function's .size ends it: its end within the span, where a
// function that reaches FFFFFFFF has an end of 0.
uint64_t SizeEnd(const Symbol& f, const Layout& layout)
{
    const uint64_t nEnd = f.nEnd == 0 ? uint64_t{1} << 32 : std::max(f.nEnd, f.nAddress);
    return std::min(nEnd, layout.End());
}

} // namespace

CGasWriter::Ends CGasWriter::FunctionEnds(const Layout& layout, const CSymbols& symbols)
{
    const uint32_t a = layout.nStart;
    const uint64_t e = layout.End();
    Ends ends;
    for (const Symbol& s : symbols.All())
        if (s.bFunction && s.nAddress >= a && s.nAddress < e)
            ends.emplace_back(SizeEnd(s, layout), &s);
    std::sort(ends.begin(), ends.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    return ends;
}

CGasWriter::CGasWriter(std::FILE* pFile, const Layout& layout, const CSymbols& symbols,
                       const analysis::LargeList<analysis::DataRef>& refs, const std::vector<Object>& objects,
                       const Ends* pEnds)
    : m_pFile(pFile), m_layout(layout), m_symbols(symbols), m_refs(refs), m_objects(objects)
{
    const uint32_t a = layout.nStart;
    const uint64_t e = layout.End();
    // GNU as gives .text an alignment of 16 and pads it to a multiple of
    // 16, and ld aligns it so even where -Ttext names another address.
    // Bytes before the first 16-byte boundary go to .text.unlikely, which
    // ld's default script places before .text, those after the last one to
    // .text.tail, which it places behind: .text then starts and ends on a
    // boundary and the linked bytes are the span's, neither padded nor moved.
    m_nHeadEnd = HeadEnd(layout);
    m_nMiddleEnd = std::max(m_nHeadEnd, e & ~uint64_t{15});
    m_nTailEnd = e;
    // Symbols outside the span are set relative to .Lspan: at .text's start
    // where there is one, since GNU as checks a branch destination's
    // alignment by its offset in the section; without one, at the tail's
    // start when the head begins off a word boundary.
    const bool bTailAnchor = m_nMiddleEnd == m_nHeadEnd && (a & 3) != 0 && m_nMiddleEnd < e;
    m_nAnchor = m_nMiddleEnd > m_nHeadEnd || bTailAnchor ? static_cast<uint32_t>(m_nHeadEnd) : a;
    if (pEnds == nullptr) {
        m_ownSizes = FunctionEnds(layout, symbols);
        pEnds = &m_ownSizes;
    }
    m_pSizes = pEnds;
    m_nNextSymbol = m_symbols.LowerBound(a);
    if (pFile != nullptr)
        m_out.reserve(kFlushAt + 4096);
}

void CGasWriter::StartAt(uint32_t nAddress)
{
    // The part before this one ended in the section of the byte before it:
    // the text does not depend on where the span was cut.
    m_section = nAddress > m_layout.nStart && m_pszPiece == nullptr ? SectionOf(nAddress - 1) : kNone;
    m_bAnchored = m_pszPiece != nullptr || nAddress > m_nAnchor;
    m_nQuietEnd = 0;
    m_nNextSymbol = m_symbols.LowerBound(nAddress);
    m_nNextSize = static_cast<size_t>(
        std::upper_bound(m_pSizes->begin(), m_pSizes->end(), nAddress,
                         [](uint32_t v, const std::pair<uint32_t, const Symbol*>& x) { return v < x.first; }) -
        m_pSizes->begin());
    m_nNextRef =
        static_cast<size_t>(std::lower_bound(m_refs.begin(), m_refs.end(), nAddress,
                                             [](const analysis::DataRef& r, uint32_t v) { return r.nAt < v; }) -
                            m_refs.begin());
}

void CGasWriter::EndAt(uint64_t nEnd)
{
    m_nQuietEnd = 0;
    while (m_nNextSize < m_pSizes->size() && (*m_pSizes)[m_nNextSize].first <= nEnd) {
        AppendSize(*(*m_pSizes)[m_nNextSize].second, (*m_pSizes)[m_nNextSize].first);
        ++m_nNextSize;
    }
}

uint64_t CGasWriter::LineStartFrom(uint32_t x, uint32_t nItem, uint64_t nEnd, DataKind kind) const
{
    // Words, halves and pointers take a line each, at aligned addresses.
    const bool bBytes = kind == DataKind::Bytes || !WordsAllowed(SectionOf(x));
    if (!bBytes && kind != DataKind::String)
        return x;
    // Bytes and text count their lines from where their run began: the
    // item's start, a section's, or a name inside the item (see Data).
    uint32_t nRun = nItem;
    for (const uint64_t b : {m_nHeadEnd, m_nMiddleEnd, m_nTailEnd})
        if (b > nRun && b <= x)
            nRun = static_cast<uint32_t>(b);
    const SymbolList& all = m_symbols.All();
    const size_t nAfter = m_symbols.LowerBound(x + 1); // the first name behind x
    if (nAfter > 0 && all[nAfter - 1].nAddress > nRun)
        nRun = all[nAfter - 1].nAddress;
    const uint64_t nLine = bBytes ? kBytesPerLine : kCharsPerLine;
    uint64_t y = nRun + (x - nRun + nLine - 1) / nLine * nLine;
    // A run that begins before that line does (a name, a section) begins
    // where a part may begin too.
    if (nAfter < all.size())
        y = std::min<uint64_t>(y, all[nAfter].nAddress);
    for (const uint64_t b : {m_nHeadEnd, m_nMiddleEnd, m_nTailEnd})
        if (b > x)
            y = std::min(y, b);
    return std::min(y, nEnd);
}

void CGasWriter::SetPiece(const char* pszSection, uint32_t nStart, const std::vector<uint32_t>* pGlobals)
{
    m_pszPiece = pszSection;
    m_bPieceWords = (nStart & 3) == 0;
    m_pPieceGlobals = pGlobals;
    // One section from the piece's start to the span's end: no head or tail.
    m_nHeadEnd = m_layout.nStart;
    m_nMiddleEnd = m_layout.End();
    m_nTailEnd = m_layout.End();
}

void CGasWriter::SetReadOnlyFrom(uint64_t nFrom)
{
    // .text ends on the 16-byte boundary at or behind nFrom, as GNU as pads
    // it, with the same code in it and around it as without .rodata (a pair
    // moved across into .text.tail would lose its %hi). .rodata takes the
    // alignment of its widest unit, 4 with a .word, and GNU as pads it to
    // that: the span must end on a word boundary for it to end there too.
    const uint64_t e = m_layout.End();
    const uint64_t nBoundary = (nFrom + 15) & ~uint64_t{15};
    if (m_pszPiece != nullptr || (e & 3) != 0 || nBoundary <= m_nHeadEnd || nBoundary >= m_nMiddleEnd)
        return;
    m_nMiddleEnd = nBoundary;
    m_nTailEnd = nBoundary;
}

void CGasWriter::AppendSize(const Symbol& f, uint64_t nEnd)
{
    m_out += "    .size ";
    m_symbols.AppendName(m_out, f);
    m_out += ", ";
    AppendHex(m_out, static_cast<uint32_t>(nEnd - f.nAddress));
    m_out += '\n';
}

CGasWriter::Section CGasWriter::SectionOf(uint32_t nAddress) const
{
    return nAddress < m_nHeadEnd     ? kHead
           : nAddress < m_nMiddleEnd ? kMiddle
           : nAddress < m_nTailEnd   ? kTail
                                     : kReadOnly;
}

uint64_t CGasWriter::SectionEnd(Section s) const
{
    return s == kHead ? m_nHeadEnd : s == kMiddle ? m_nMiddleEnd : s == kTail ? m_nTailEnd : m_layout.End();
}

// .word, .half and instructions align themselves (and their section):
// only where the section's start and its end allow it.
bool CGasWriter::WordsAllowed(Section s) const
{
    // .word in a section that the linker places off a word boundary would
    // be padded to one.
    if (m_pszPiece != nullptr)
        return m_bPieceWords;
    if (s == kHead)
        return (m_layout.nStart & 3) == 0;
    if (s == kTail)
        return (m_nTailEnd & 3) == 0;
    return true;
}

void CGasWriter::EnterSection(Section s)
{
    if (m_pszPiece != nullptr) {
        m_out += ".section ";
        m_out += m_pszPiece;
        m_out += '\n';
        m_section = s;
        return;
    }
    static constexpr const char* kNames[] = {
        ".section .text.unlikely, \"ax\", @progbits /* up to the first 16-byte boundary */",
        ".section .text",
        ".section .text.tail, \"ax\", @progbits /* behind the last 16-byte boundary */",
        ".section .rodata /* behind the last instruction: ld places it right behind .text */",
    };
    m_out += kNames[s];
    m_out += '\n';
    m_section = s;
}

void CGasWriter::AppendJumpGlobal(const Symbol& s)
{
    if (!JumpsThroughGlobal(s.nAddress))
        return;
    // Not the name itself: ld's script assigns some names (_gp, _end,
    // _ftext, ...) over an object's global of that name.
    const bool bOwnName = s.nUser == 0 && !s.bFunction && s.kind == SymbolKind::Local;
    if (!bOwnName) {
        m_out += ".set .L";
        AppendHex8(m_out, s.nAddress);
        m_out += ", ";
        m_symbols.AppendName(m_out, s);
        m_out += '\n';
    }
    m_out += ".globl .L";
    AppendHex8(m_out, s.nAddress);
    m_out += "  /* for jumps: a local name's offset does not reach so far */\n";
}

void CGasWriter::Begin()
{
    const uint32_t a = m_layout.nStart;
    // Every comment closed on its own line: m2c reads a comment line by line.
    m_out += "/* GNU as source of 0x";
    AppendHex8(m_out, a);
    m_out += "..0x";
    AppendHex8(m_out, a + m_layout.nLength - 1);
    m_out += m_layout.bLittleEndian ? ", little-endian. */\n" : ", big-endian. */\n";
    m_out += "/* mipsel-linux-gnu-as -march=r3000 ";
    m_out += m_layout.bLittleEndian ? "-EL" : "-EB";
    // ld's default emulation is little-endian: a big-endian object needs -EB there too.
    m_out += m_layout.bLittleEndian ? " -o OUT.o OUT.s */\n/* mipsel-linux-gnu-ld -nostdlib -Ttext=0x"
                                    : " -o OUT.o OUT.s */\n/* mipsel-linux-gnu-ld -EB -nostdlib -Ttext=0x";
    AppendHex8(m_out, a);
    m_out += " -e 0x";
    AppendHex8(m_out, a);
    m_out += " -o OUT.elf OUT.o */\n"
             "/* mipsel-linux-gnu-objcopy -O binary -R .reginfo -R .MIPS.abiflags -R .gnu.attributes -R .pdr "
             "OUT.elf OUT.bin */\n"
             ".set noreorder\n.set noat\n\n";
    AppendGteMacros(m_out);
    m_out += '\n';
}

void CGasWriter::Trailer()
{
    // Behind the code: m2c puts a .set's value in place of the name in every
    // line after it, and an offset from .Lspan is no C; GNU as takes a name
    // used before its .set.
    const uint32_t a = m_layout.nStart;
    bool bOutside = false;
    for (const Symbol& s : m_symbols.All()) {
        if (s.nAddress >= a && s.nAddress - a < m_layout.nLength)
            continue;
        if (!bOutside)
            m_out += "\n/* Outside the span, placed relative to its start so that they move with it. */\n";
        bOutside = true;
        m_out += ".set ";
        m_symbols.AppendName(m_out, s);
        m_out += ", .Lspan";
        AppendOffset(m_out, static_cast<int32_t>(s.nAddress - m_nAnchor));
        m_out += '\n';
        AppendJumpGlobal(s);
    }
}

void CGasWriter::Reach(uint32_t nAddress)
{
    const Section s = SectionOf(nAddress);
    if (s != m_section)
        EnterSection(s);
    if (!m_bAnchored && nAddress >= m_nAnchor) {
        m_out += ".Lspan:\n";
        m_bAnchored = true;
    }
    while (m_nNextSize < m_pSizes->size() && (*m_pSizes)[m_nNextSize].first <= nAddress) {
        AppendSize(*(*m_pSizes)[m_nNextSize].second, (*m_pSizes)[m_nNextSize].first);
        ++m_nNextSize;
    }
    const SymbolList& all = m_symbols.All();
    const uint64_t e = m_layout.End();
    while (m_nNextSymbol < all.size() && all[m_nNextSymbol].nAddress <= nAddress && all[m_nNextSymbol].nAddress < e) {
        const Symbol& sym = all[m_nNextSymbol++];
        // GNU as checks a branch or jump destination's alignment by its
        // offset in its section: in a head that begins off a word boundary
        // every offset is off by as much, so a name there is placed from
        // .Lspan at .text's start, where the offsets are the addresses'.
        const bool bMisalignedHead = s == kHead && (m_layout.nStart & 3) != 0 && m_nAnchor == m_nHeadEnd;
        if (m_pszPiece != nullptr) {
            if (sym.nAddress < nAddress) {
                // A piece has no .Lspan: the name is placed back from here.
                m_out += ".set ";
                m_symbols.AppendName(m_out, sym);
                m_out += ", .";
                AppendOffset(m_out, -static_cast<int64_t>(nAddress - sym.nAddress));
                m_out += '\n';
            }
            AppendPieceLabel(sym, sym.nAddress == nAddress);
            continue;
        }
        if (sym.nAddress < nAddress || bMisalignedHead) {
            // Inside an item a caller could not split: still at its address.
            m_out += ".set ";
            m_symbols.AppendName(m_out, sym);
            m_out += ", .Lspan";
            AppendOffset(m_out, static_cast<int32_t>(sym.nAddress - m_nAnchor));
            m_out += '\n';
            AppendJumpGlobal(sym);
            continue;
        }
        if (sym.bFunction) {
            m_out += "    .type ";
            m_symbols.AppendName(m_out, sym);
            m_out += ", @function\n";
        }
        m_symbols.AppendName(m_out, sym);
        m_out += ":\n";
    }
    uint64_t nQuietEnd = SectionEnd(s);
    if (!m_bAnchored)
        nQuietEnd = std::min<uint64_t>(nQuietEnd, m_nAnchor);
    if (m_nNextSize < m_pSizes->size())
        nQuietEnd = std::min<uint64_t>(nQuietEnd, (*m_pSizes)[m_nNextSize].first);
    if (m_nNextSymbol < all.size())
        nQuietEnd = std::min<uint64_t>(nQuietEnd, all[m_nNextSymbol].nAddress);
    m_nQuietFrom = nAddress;
    m_nQuietEnd = nQuietEnd;
}

void CGasWriter::AppendPieceLabel(const Symbol& sym, bool bLabel)
{
    const bool bGlobal =
        sym.bFunction || (m_pPieceGlobals != nullptr &&
                          std::binary_search(m_pPieceGlobals->begin(), m_pPieceGlobals->end(), sym.nAddress));
    if (bGlobal) {
        m_out += ".globl ";
        m_symbols.AppendName(m_out, sym);
        m_out += '\n';
    }
    if (sym.bFunction) {
        m_out += ".type ";
        m_symbols.AppendName(m_out, sym);
        m_out += ", @function\n";
    }
    if (bLabel) {
        m_symbols.AppendName(m_out, sym);
        m_out += ":\n";
    }
}

uint64_t CGasWriter::NextBreak(uint32_t nAddress, uint64_t nEnd) const
{
    const SymbolList& all = m_symbols.All();
    const size_t i = m_nNextSymbol;
    if (i < all.size() && all[i].nAddress > nAddress && all[i].nAddress < nEnd)
        return all[i].nAddress;
    return nEnd;
}

uint32_t CGasWriter::ReadWord(const uint8_t* p) const
{
    return mips::ReadWord(p, mips::ByteOrder::Of(m_layout.bLittleEndian));
}

void CGasWriter::Comment(uint32_t nAddress, const uint32_t* pWord)
{
    // Composed in place: one append per piece was as dear as the digits,
    // and a copy of the whole from a buffer cost a call per item.
    char* p = m_out.Extend(25);
    std::copy_n("/* ", 3, p);
    FormatHex8(p + 3, nAddress);
    if (pWord != nullptr) {
        p[11] = ' ';
        FormatHex8(p + 12, *pWord);
        std::copy_n(" */  ", 5, p + 20);
    } else {
        std::copy_n(" */           ", 14, p + 11);
    }
}

bool CGasWriter::SymbolExpression(uint32_t nAddress, CText& out) const
{
    if (const Symbol* s = m_symbols.Find(nAddress)) {
        m_symbols.AppendName(out, *s);
        return true;
    }
    if (nAddress - m_layout.nStart >= m_layout.nLength)
        return NearOutside(nAddress, out);
    auto it = std::upper_bound(m_objects.begin(), m_objects.end(), nAddress,
                               [](uint32_t a, const Object& o) { return a < o.nStart; });
    if (it == m_objects.begin())
        return false;
    --it;
    if (nAddress >= it->nEnd)
        return false;
    const Symbol* s = m_symbols.Find(it->nStart);
    if (s == nullptr)
        return false;
    m_symbols.AppendName(out, *s);
    out += '+';
    AppendHex(out, nAddress - it->nStart);
    return true;
}

bool CGasWriter::NearOutside(uint32_t nAddress, CText& out) const
{
    // Every name outside the span moves with it, so the nearest one serves
    // as a base.
    const SymbolList& all = m_symbols.All();
    const size_t i = m_symbols.LowerBound(nAddress);
    const Symbol* best = nullptr;
    if (i < all.size() && all[i].nAddress - nAddress < kNearOutside)
        best = &all[i];
    if (i > 0 && nAddress - all[i - 1].nAddress < kNearOutside &&
        (best == nullptr || nAddress - all[i - 1].nAddress <= best->nAddress - nAddress))
        best = &all[i - 1];
    if (best == nullptr || best->nAddress - m_layout.nStart < m_layout.nLength)
        return false;
    m_symbols.AppendName(out, *best);
    if (best->nAddress != nAddress)
        AppendOffset(out, static_cast<int64_t>(nAddress) - best->nAddress);
    return true;
}

void CGasWriter::Code(uint32_t nAddress, uint32_t nWord)
{
    const Section s = SectionOf(nAddress);
    ReachIfDue(nAddress);
    const uint64_t nNext = uint64_t{nAddress} + 4;
    const bool bWhole =
        (nAddress & 3) == 0 && WordsAllowed(s) && nNext <= SectionEnd(s) && NextBreak(nAddress, nNext) == nNext;
    if (!bWhole) {
        // A label inside it, or no room for an aligned word: its bytes, with
        // the instruction for the reader.
        uint8_t bytes[4];
        for (int k = 0; k < 4; ++k)
            bytes[k] = static_cast<uint8_t>(nWord >> (m_layout.bLittleEndian ? 8 * k : 24 - 8 * k));
        char szText[32] = {};
        uint32_t nTarget = 0;
        DecodeWord(nWord, nAddress, szText, nTarget);
        m_out += "/* ";
        AppendHex8(m_out, nAddress);
        m_out += ' ';
        AppendHex8(m_out, nWord);
        m_out += " as bytes: ";
        m_out += szText[0] != '\0' ? szText : "not an instruction";
        m_out += " */\n";
        Data(nAddress, DataKind::Bytes, bytes, 4);
        ++m_nFallbacks;
        return;
    }

    const CInstruction insn(nWord, nAddress);
    Operands ops;
    uint32_t nTarget = 0;
    m_target.clear();
    const TargetKind targetKind = insn.Target(nTarget);
    // ld checks a branch's reach without the wrap at 2^32: in a project's
    // file, a branch across it is written relative to itself.
    const int64_t nDest = int64_t{nAddress} + 4 + int64_t{static_cast<int16_t>(nWord & 0xFFFF)} * 4;
    if (targetKind == TargetKind::Branch && m_pszPiece != nullptr && (nDest < 0 || nDest >= int64_t{1} << 32)) {
        m_target += '.';
        AppendOffset(m_target, nDest - nAddress);
        ops.target = m_target.view();
    } else if (targetKind != TargetKind::None)
        if (const Symbol* sym = m_symbols.Find(nTarget)) {
            if (targetKind != TargetKind::Branch && JumpsThroughGlobal(nTarget)) {
                m_target += ".L";
                AppendHex8(m_target, nTarget);
            } else {
                m_symbols.AppendName(m_target, *sym);
            }
            ops.target = m_target.view();
        }
    CText& immediate = m_scratch;
    immediate.clear();
    std::string note;
    while (m_nNextRef < m_refs.size() && m_refs[m_nNextRef].nAt < nAddress)
        ++m_nNextRef;
    if (m_nNextRef < m_refs.size() && m_refs[m_nNextRef].nAt == nAddress) {
        const analysis::DataRef& ref = m_refs[m_nNextRef];
        const uint32_t imm = nWord & 0xFFFF;
        CText& sym = m_symbol;
        sym.clear();
        // A reference is used only where the immediate it gives is the
        // word's own: a wrong pair costs a name, never a changed byte.
        if (SymbolExpression(ref.nTarget, sym)) {
            const char* pszOperator = nullptr;
            if (ref.kind == analysis::RefKind::Hi && insn.TakesHi() && imm == ((ref.nTarget + 0x8000) >> 16) &&
                (m_pLoneHis == nullptr || !std::binary_search(m_pLoneHis->begin(), m_pLoneHis->end(), nAddress)))
                pszOperator = "%hi(";
            else if (ref.kind == analysis::RefKind::Lo && insn.TakesLo() && imm == (ref.nTarget & 0xFFFF))
                pszOperator = "%lo(";
            else if (ref.kind == analysis::RefKind::GpRel && ((nWord >> 21) & 31) == 28)
                // ld sets _gp itself, whatever the program's $gp is, so
                // %gp_rel would give other offsets: the offset stays a
                // number (it moves with $gp anyway) and names its target.
                note = "  /* %gp_rel(" + std::string(sym.view()) + ") */";
            if (pszOperator != nullptr) {
                immediate += pszOperator;
                immediate += sym.view();
                immediate += ')';
            }
        }
        ops.immediate = immediate.view();
    }
    Comment(nAddress, &nWord);
    const size_t nMark = m_out.size();
    if (insn.Append(m_out, ops)) {
        m_out += note;
        ++m_nInstructions;
    } else {
        m_out.resize(nMark);
        m_out += ".word ";
        AppendHex(m_out, nWord);
        char szText[32] = {};
        uint32_t nDummy = 0;
        DecodeWord(nWord, nAddress, szText, nDummy);
        m_out += "  /* ";
        m_out += szText[0] != '\0' ? szText : "not an instruction";
        m_out += " */";
        ++m_nFallbacks;
    }
    m_out += '\n';
    if (m_out.size() >= kFlushAt)
        Flush();
}

void CGasWriter::Data(uint32_t nAddress, DataKind kind, const uint8_t* p, uint32_t nLength)
{
    while (nLength > 0) {
        ReachIfDue(nAddress);
        const Section s = SectionOf(nAddress);
        const uint64_t nEnd = NextBreak(nAddress, std::min(uint64_t{nAddress} + nLength, SectionEnd(s)));
        const auto n = static_cast<uint32_t>(nEnd - nAddress);
        Run(nAddress, kind, p, n);
        nAddress += n;
        p += n;
        nLength -= n;
    }
    if (m_out.size() >= kFlushAt)
        Flush();
}

void CGasWriter::Bytes(uint32_t nAddress, const uint8_t* p, uint32_t n, const char* pszNote)
{
    while (n > 0) {
        const uint32_t k = std::min<uint32_t>(n, kBytesPerLine);
        Comment(nAddress, nullptr);
        m_out += ".byte ";
        for (uint32_t i = 0; i < k; ++i) {
            if (i != 0)
                m_out += ',';
            AppendHex(m_out, p[i]);
        }
        if (pszNote != nullptr) {
            m_out += "  /* ";
            m_out += pszNote;
            m_out += " */";
            pszNote = nullptr;
        }
        m_out += '\n';
        nAddress += k;
        p += k;
        n -= k;
    }
}

void CGasWriter::Run(uint32_t nAddress, DataKind kind, const uint8_t* p, uint32_t n)
{
    if (kind == DataKind::Bytes || !WordsAllowed(SectionOf(nAddress))) {
        Bytes(nAddress, p, n, nullptr);
        return;
    }
    if (kind == DataKind::String) {
        while (n > 0) {
            const uint32_t k = std::min<uint32_t>(n, kCharsPerLine);
            Comment(nAddress, nullptr);
            m_out += ".ascii \"";
            for (uint32_t i = 0; i < k; ++i) {
                const uint8_t c = p[i];
                if (c == '"' || c == '\\') {
                    m_out += '\\';
                    m_out += static_cast<char>(c);
                } else if (c == '\n') {
                    m_out += "\\n";
                } else if (c >= 0x20 && c < 0x7F) {
                    m_out += static_cast<char>(c);
                } else {
                    // Three octal digits always, so that a digit behind is not taken in.
                    m_out += '\\';
                    m_out += static_cast<char>('0' + (c >> 6));
                    m_out += static_cast<char>('0' + ((c >> 3) & 7));
                    m_out += static_cast<char>('0' + (c & 7));
                }
            }
            m_out += "\"\n";
            nAddress += k;
            p += k;
            n -= k;
        }
        return;
    }
    const uint32_t nUnit = kind == DataKind::Halves ? 2 : 4;
    const uint32_t nLead = std::min(n, (nUnit - (nAddress & (nUnit - 1))) & (nUnit - 1));
    if (nLead != 0) {
        Bytes(nAddress, p, nLead, nullptr);
        nAddress += nLead;
        p += nLead;
        n -= nLead;
    }
    for (; n >= nUnit; nAddress += nUnit, p += nUnit, n -= nUnit) {
        if (nUnit == 2) {
            const uint32_t v =
                m_layout.bLittleEndian ? uint32_t{p[0]} | uint32_t{p[1]} << 8 : uint32_t{p[1]} | uint32_t{p[0]} << 8;
            Comment(nAddress, nullptr);
            m_out += ".half ";
            AppendHex(m_out, v);
            m_out += '\n';
            continue;
        }
        const uint32_t v = ReadWord(p);
        Comment(nAddress, &v);
        m_out += ".word ";
        if (kind != DataKind::Pointers || !SymbolExpression(v, m_out))
            AppendHex(m_out, v);
        m_out += '\n';
    }
    if (n != 0)
        Bytes(nAddress, p, n, nullptr);
}

void CGasWriter::Flush()
{
    if (m_pFile == nullptr)
        return;
    if (!m_out.empty() && !m_bWriteFailed && std::fwrite(m_out.data(), 1, m_out.size(), m_pFile) != m_out.size())
        m_bWriteFailed = true;
    m_out.clear();
}

bool CGasWriter::Finish()
{
    // Sizes due at the very end (labels there lie outside the span and
    // are set in the trailer).
    EndAt(m_layout.End());
    Flush();
    if (m_pFile != nullptr && std::fflush(m_pFile) != 0)
        m_bWriteFailed = true;
    return !m_bWriteFailed;
}

} // namespace gas
