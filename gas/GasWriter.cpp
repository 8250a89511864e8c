// The assembler source writer and the driver that walks a span through it.
#include "gas/GasWriter.h"

#include "analysis/PairCompletion.h"
#include "analysis/StringTails.h"
#include "decoder/Decoder.h"
#include "gas/GasSyntax.h"
#include "platform/FaultInjection.h"
#include "platform/ListingFile.h"
#include "platform/Scheduler.h"
#include "platform/TwoThreads.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <new>
#include <optional>
#include <unistd.h>

namespace gas {

namespace {

constexpr size_t kFlushAt = 1u << 22;
// A line of .byte holds this many, one of .ascii this many characters.
constexpr uint32_t kBytesPerLine = 8;
constexpr uint32_t kCharsPerLine = 48;
// How far from a name outside the span an address may lie to be written
// relative to it: within one object's reach.
constexpr uint32_t kNearOutside = 0x1000;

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
    m_section = nAddress > m_layout.nStart ? SectionOf(nAddress - 1) : kNone;
    m_bAnchored = nAddress > m_nAnchor;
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
    while (m_nNextSize < m_pSizes->size() && (*m_pSizes)[m_nNextSize].first <= nEnd)
        AppendSize(*(*m_pSizes)[m_nNextSize++].second);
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
    for (const uint64_t b : {m_nHeadEnd, m_nMiddleEnd})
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
    for (const uint64_t b : {m_nHeadEnd, m_nMiddleEnd})
        if (b > x)
            y = std::min(y, b);
    return std::min(y, nEnd);
}

void CGasWriter::AppendSize(const Symbol& f)
{
    m_out += "    .size ";
    m_symbols.AppendName(m_out, f);
    m_out += ", ";
    AppendHex(m_out, static_cast<uint32_t>(SizeEnd(f, m_layout) - f.nAddress));
    m_out += '\n';
}

CGasWriter::Section CGasWriter::SectionOf(uint32_t nAddress) const
{
    return nAddress < m_nHeadEnd ? kHead : nAddress < m_nMiddleEnd ? kMiddle : kTail;
}

uint64_t CGasWriter::SectionEnd(Section s) const
{
    return s == kHead ? m_nHeadEnd : s == kMiddle ? m_nMiddleEnd : m_layout.End();
}

// .word, .half and instructions align themselves (and their section):
// only where the section's start and its end allow it.
bool CGasWriter::WordsAllowed(Section s) const
{
    if (s == kHead)
        return (m_layout.nStart & 3) == 0;
    if (s == kTail)
        return ((m_layout.nStart + m_layout.nLength) & 3) == 0;
    return true;
}

void CGasWriter::EnterSection(Section s)
{
    static constexpr const char* kNames[] = {
        ".section .text.unlikely, \"ax\", @progbits /* up to the first 16-byte boundary */",
        ".section .text",
        ".section .text.tail, \"ax\", @progbits /* behind the last 16-byte boundary */",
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
    m_out += "/* GNU as source of 0x";
    AppendHex8(m_out, a);
    m_out += "..0x";
    AppendHex8(m_out, a + m_layout.nLength - 1);
    m_out += m_layout.bLittleEndian ? ", little-endian.\n" : ", big-endian.\n";
    m_out += " * mipsel-linux-gnu-as -march=r3000 ";
    m_out += m_layout.bLittleEndian ? "-EL" : "-EB";
    // ld's default emulation is little-endian: a big-endian object needs -EB there too.
    m_out += m_layout.bLittleEndian ? " -o OUT.o OUT.s\n * mipsel-linux-gnu-ld -nostdlib -Ttext=0x"
                                    : " -o OUT.o OUT.s\n * mipsel-linux-gnu-ld -EB -nostdlib -Ttext=0x";
    AppendHex8(m_out, a);
    m_out += " -e 0x";
    AppendHex8(m_out, a);
    m_out += " -o OUT.elf OUT.o\n"
             " * mipsel-linux-gnu-objcopy -O binary -R .reginfo -R .MIPS.abiflags -R .gnu.attributes -R .pdr "
             "OUT.elf OUT.bin\n */\n"
             ".set noreorder\n.set noat\n\n";
    AppendGteMacros(m_out);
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
    m_out += '\n';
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
    while (m_nNextSize < m_pSizes->size() && (*m_pSizes)[m_nNextSize].first <= nAddress)
        AppendSize(*(*m_pSizes)[m_nNextSize++].second);
    const SymbolList& all = m_symbols.All();
    const uint64_t e = m_layout.End();
    while (m_nNextSymbol < all.size() && all[m_nNextSymbol].nAddress <= nAddress && all[m_nNextSymbol].nAddress < e) {
        const Symbol& sym = all[m_nNextSymbol++];
        // GNU as checks a branch or jump destination's alignment by its
        // offset in its section: in a head that begins off a word boundary
        // every offset is off by as much, so a name there is placed from
        // .Lspan at .text's start, where the offsets are the addresses'.
        const bool bMisalignedHead = s == kHead && (m_layout.nStart & 3) != 0 && m_nAnchor == m_nHeadEnd;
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
    if (const TargetKind targetKind = insn.Target(nTarget); targetKind != TargetKind::None)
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
    // were set at the top).
    EndAt(m_layout.End());
    Flush();
    if (m_pFile != nullptr && std::fflush(m_pFile) != 0)
        m_bWriteFailed = true;
    return !m_bWriteFailed;
}

// ---- the driver ---------------------------------------------------------

namespace {

// Walks [a, e) by items, in address order, and hands each to the writer.
struct Walk {
    const analysis::ImageView& image;
    const analysis::Result& result;
    const std::vector<ForcedRegion>& regions;
    uint32_t a;
    uint64_t e; // one past the span's last byte: 2^32 for a span that ends at FFFFFFFF
    // Addresses outside the span that %hi/%lo pairs name, sorted.
    std::vector<uint32_t> outside;
    // The analysis' strings, cut where a shorter one that ends them begins.
    std::vector<analysis::StringRun> strings;
    const uint8_t* Bytes(uint32_t nAddress) const { return image.pData + (nAddress - image.nBase); }
    uint32_t Word(uint32_t nAddress) const { return image.Word(nAddress); }
    bool IsCodeWord(uint32_t nAddress) const
    {
        const uint32_t i = (nAddress - result.nFirstWord) / 4;
        if (nAddress < result.nFirstWord || i >= result.words.size())
            return true;
        return result.words[i] == analysis::WordKind::Code;
    }

    // A data word the analysis did not make a pointer that still holds an
    // address no constant would: an instruction of a function in the span
    // (a jump table or a table of handlers it missed), or a place outside
    // the span near one that code addresses by name (a field of a .bss
    // object). Written as a symbol, it moves
    // with the code; a constant that happened to match would not change a
    // byte where the span stays put.
    bool HoldsAddress(uint32_t v) const
    {
        if (InSpan(v) && (v & 3) == 0 && e - v >= 4) {
            const auto& f = result.functions;
            auto it = std::upper_bound(f.begin(), f.end(), v,
                                       [](uint32_t x, const analysis::Function& g) { return x < g.nStart; });
            return it != f.begin() && v < std::prev(it)->nEnd && IsCodeWord(v);
        }
        // Near a name there (a field of an object code names).
        auto it = std::lower_bound(outside.begin(), outside.end(), v);
        return (it != outside.end() && *it - v < kNearOutside) ||
               (it != outside.begin() && v - *std::prev(it) < kNearOutside);
    }
    bool InSpan(uint32_t v) const { return v - a < e - a; }
    // A data word that is a jal or j to the start of a function: code of a
    // function the analysis did not find, kept as the instruction so that
    // its target moves with the span.
    bool CallsFunction(uint32_t x) const
    {
        const uint32_t w = Word(x);
        if ((w >> 26) != 2 && (w >> 26) != 3)
            return false;
        const uint32_t t = mips::JumpTarget(w, x);
        const auto& f = result.functions;
        auto it = std::lower_bound(f.begin(), f.end(), t,
                                   [](const analysis::Function& g, uint32_t v) { return g.nStart < v; });
        return it != f.end() && it->nStart == t && InSpan(t);
    }

    template <typename List, typename Key>
    static size_t FirstEndingAfter(const List& list, uint32_t nAddress, Key end)
    {
        return static_cast<size_t>(
            std::partition_point(list.begin(), list.end(), [&](const auto& v) { return end(v) <= nAddress; }) -
            list.begin());
    }

    // The data item that x, a 16-byte boundary inside the span, lies inside
    // of (not at its start), where its lines may not begin at every aligned
    // address: a region of the .def that is not code, or a string. The kinds
    // take precedence as in ForEachItem, which clips a string to the regions.
    bool DataItemAround(uint32_t x, uint32_t& nItem, uint64_t& nEnd, DataKind& kind) const
    {
        const uint64_t nSpanEnd = e;
        const size_t r = FirstEndingAfter(regions, x, [](const ForcedRegion& v) { return uint64_t{v.nLast} + 1; });
        if (r < regions.size() && regions[r].nFirst <= x) {
            if (regions[r].bCode || regions[r].nFirst == x)
                return false;
            nItem = regions[r].nFirst;
            nEnd = std::min<uint64_t>(uint64_t{regions[r].nLast} + 1, nSpanEnd);
            kind = regions[r].kind;
            return true;
        }
        const size_t s = FirstEndingAfter(strings, x, [](const auto& v) { return uint64_t{v.nAddress} + v.nLength; });
        if (s == strings.size() || strings[s].nAddress >= x)
            return false;
        nItem = strings[s].nAddress;
        if (r > 0 && regions[r - 1].nLast >= nItem)
            nItem = regions[r - 1].nLast + 1; // the string's item begins behind the region before it
        uint64_t nStringEnd = std::min<uint64_t>(uint64_t{strings[s].nAddress} + strings[s].nLength, nSpanEnd);
        if (r < regions.size())
            nStringEnd = std::min<uint64_t>(nStringEnd, regions[r].nFirst);
        if (nItem >= x)
            return false;
        nEnd = nStringEnd;
        kind = DataKind::String;
        return true;
    }

    // Calls fn(address, isCode, kind, length) for every item of [from, to);
    // to is a 16-byte boundary, a line's start inside a data item (see
    // DataItemAround), or the span's end.
    template <typename Fn>
    void ForEachItem(Fn fn, uint32_t from, uint64_t to) const
    {
        const auto& tables = result.tables;
        const auto& pointers = result.pointers;
        size_t r = FirstEndingAfter(regions, from, [](const ForcedRegion& v) { return uint64_t{v.nLast} + 1; });
        size_t s = FirstEndingAfter(strings, from,
                                    [](const analysis::StringRun& v) { return uint64_t{v.nAddress} + v.nLength; });
        size_t t = FirstEndingAfter(
            tables, from, [](const analysis::JumpTable& v) { return uint64_t{v.nAddress} + 4ull * v.nCount; });
        size_t q =
            FirstEndingAfter(pointers, from, [](const analysis::PointerWord& v) { return uint64_t{v.nAddress} + 1; });
        // Counted in 64 bits: a span may end at FFFFFFFF, where one past its
        // last byte is 2^32. The items' own addresses and lengths fit 32.
        const uint64_t nStop = to;
        const auto item = [&fn](uint64_t x, bool bCode, DataKind kind, uint64_t n) {
            fn(static_cast<uint32_t>(x), bCode, kind, static_cast<uint32_t>(n));
        };
        for (uint64_t x = from; x < nStop;) {
            while (r < regions.size() && regions[r].nLast < x)
                ++r;
            if (r < regions.size() && regions[r].nFirst <= x) {
                const uint64_t nEnd = std::min<uint64_t>(uint64_t{regions[r].nLast} + 1, nStop);
                if (regions[r].bCode) {
                    for (; x < nEnd;) {
                        if ((x & 3) == 0 && x + 4 <= nEnd) {
                            item(x, true, DataKind::Words, 4);
                            x += 4;
                        } else {
                            const uint64_t k = std::min<uint64_t>(nEnd - x, 4 - (x & 3));
                            item(x, false, DataKind::Bytes, k);
                            x += k;
                        }
                    }
                } else {
                    item(x, false, regions[r].kind, nEnd - x);
                    x = nEnd;
                }
                continue;
            }
            uint64_t nLimit = nStop;
            if (r < regions.size())
                nLimit = std::min<uint64_t>(nLimit, regions[r].nFirst);
            while (s < strings.size() && uint64_t{strings[s].nAddress} + strings[s].nLength <= x)
                ++s;
            if (s < strings.size() && strings[s].nAddress <= x) {
                const uint64_t nEnd = std::min<uint64_t>(uint64_t{strings[s].nAddress} + strings[s].nLength, nLimit);
                item(x, false, DataKind::String, nEnd - x);
                x = nEnd;
                continue;
            }
            if (s < strings.size())
                nLimit = std::min<uint64_t>(nLimit, strings[s].nAddress);
            while (t < tables.size() && uint64_t{tables[t].nAddress} + 4ull * tables[t].nCount <= x)
                ++t;
            if (t < tables.size() && tables[t].nAddress <= x) {
                const uint64_t nEnd =
                    std::min<uint64_t>(uint64_t{tables[t].nAddress} + 4ull * tables[t].nCount, nLimit);
                item(x, false, DataKind::Pointers, nEnd - x);
                x = nEnd;
                continue;
            }
            if (t < tables.size())
                nLimit = std::min<uint64_t>(nLimit, tables[t].nAddress);
            if ((x & 3) != 0 || nLimit - x < 4) {
                const uint64_t k = std::min<uint64_t>(nLimit - x, (x & 3) != 0 ? 4 - (x & 3) : 4);
                item(x, false, DataKind::Bytes, k);
                x += k;
                continue;
            }
            // Up to the next region, string or table: whole words, most of
            // the span. Asked again for every word, the checks above cost
            // as much as the word's own decision.
            const uint64_t nWordsEnd = x + ((nLimit - x) & ~uint64_t{3});
            for (; x != nWordsEnd; x += 4) {
                const auto w = static_cast<uint32_t>(x);
                while (q < pointers.size() && pointers[q].nAddress < w)
                    ++q;
                if (q < pointers.size() && pointers[q].nAddress == w)
                    fn(w, false, DataKind::Pointers, 4u);
                else if (IsCodeWord(w) || CallsFunction(w))
                    fn(w, true, DataKind::Words, 4u);
                else
                    fn(w, false, HoldsAddress(Word(w)) ? DataKind::Pointers : DataKind::Words, 4u);
            }
        }
    }
};

// The span cut into parts of about nPart bytes each, written on as many
// threads as the scheduler gives (platform/Scheduler.h): one thread writes
// about a third of what the listing's passes do per word, so a single one
// could not keep up with them.
class CParts {
public:
    // The parts were made by up to eight threads before they came from the
    // scheduler, and more did not help on a busy machine (bench/README.md,
    // "Threads"): the text goes into one file, which takes one
    // write at a time.
    static constexpr size_t kMostThreads = 8;

    // cut(x): where the part meant to begin at x, a 16-byte boundary, begins.
    template <typename Cut>
    CParts(uint32_t a, uint64_t e, uint64_t nPart, Cut cut)
    {
        const uint64_t nCount = (e - a + nPart - 1) / nPart;
        m_cuts.reserve(nCount + 1);
        m_cuts.push_back(a);
        for (uint64_t k = 1; k < nCount; ++k) {
            const uint32_t x = (a & ~15u) + static_cast<uint32_t>(k * nPart);
            m_cuts.push_back(std::max<uint64_t>(m_cuts.back(), cut(x)));
        }
        m_cuts.push_back(e);
        m_nCount = m_cuts.size() - 1;
        m_nThreads = std::min<size_t>({scheduler::Threads(), kMostThreads, m_nCount});
    }
    size_t Count() const { return m_nCount; }
    size_t SlotCount() const { return 2 * m_nThreads; }
    // A part begins inside the span; the last ends at its end, 2^32 at the top.
    uint32_t From(size_t i) const { return static_cast<uint32_t>(m_cuts[i]); }
    uint64_t To(size_t i) const { return m_cuts[i + 1]; }

    // fn(i) for every part, on all threads. An exception (out of memory)
    // stops the parts not yet begun and is thrown here once all have ended.
    template <typename Fn>
    void Each(Fn fn) const
    {
        std::atomic<size_t> next{0};
        scheduler::RunWorkers(
            m_nThreads,
            [&](size_t) {
                for (size_t i; (i = next++) < m_nCount;)
                    fn(i);
            },
            [&] { next = m_nCount; });
    }

    // make(i, slot) for every part on the threads, at most SlotCount() parts
    // ahead of the calling thread, which hands the parts' slots to
    // write(slot) in order, and makes the next part itself while the one it
    // is to write is not made. False once a write failed (the rest is still
    // made, not written).
    template <typename Make, typename Write>
    bool InOrder(Make make, Write write) const
    {
        const size_t nSlots = SlotCount();
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<char> done(m_nCount, 0);
        size_t nWritten = 0;
        size_t next = 0;
        bool bHalted = false; // a make threw: it is thrown from here
        // Claims the next part within the slots, or none (m_nCount).
        auto claim = [&](std::unique_lock<std::mutex>& lock, bool bWait) {
            if (bWait)
                changed.wait(lock, [&] { return next >= m_nCount || bHalted || next < nWritten + nSlots; });
            if (next >= m_nCount || bHalted || next >= nWritten + nSlots)
                return m_nCount;
            return next++;
        };
        auto makeOne = [&](std::unique_lock<std::mutex>& lock, size_t i) {
            lock.unlock();
            make(i, i % nSlots);
            lock.lock();
            done[i] = 1;
            changed.notify_all();
        };
        bool bOk = true;
        scheduler::RunWorkers(
            m_nThreads,
            [&](size_t k) {
                std::unique_lock lock(mutex);
                if (k != 0) {
                    for (size_t i; (i = claim(lock, true)) < m_nCount;)
                        makeOne(lock, i);
                    return;
                }
                for (size_t i = 0; i < m_nCount; ++i) {
                    while (done[i] == 0 && !bHalted) {
                        if (const size_t j = claim(lock, false); j < m_nCount)
                            makeOne(lock, j);
                        else
                            changed.wait(lock, [&] {
                                return done[i] != 0 || bHalted || (next < m_nCount && next < nWritten + nSlots);
                            });
                    }
                    if (bHalted)
                        return;
                    lock.unlock();
                    bOk = bOk && write(i % nSlots);
                    lock.lock();
                    nWritten = i + 1;
                    changed.notify_all();
                }
            },
            [&] {
                std::lock_guard lock(mutex);
                bHalted = true;
                changed.notify_all();
            });
        return bOk;
    }

    // make(i, text) for every part on the worker threads, each part then
    // written by its own thread with write(text, offset) at its place, which
    // is known once the part before it has taken its own. The copying into
    // the file, about as much work as making the text, is thus shared by the
    // threads instead of falling to one. Returns 0 or the first failed
    // write's error number; no part behind a failed one takes a place.
    template <typename Make, typename Write>
    int InPlace(uint64_t nOffset, Make make, Write write) const
    {
        std::mutex mutex;
        std::condition_variable placed;
        size_t nPlaced = 0;
        int nErrno = 0;
        std::atomic<size_t> next{0};
        CFirstFailure failure;
        auto worker = [&] {
            CText text;
            for (size_t i; (i = next++) < m_nCount;) {
                text.clear();
                // Out of memory stops every thread as a failed write does,
                // and is thrown from here for the front end to report.
                if (failure.Run([&] { make(i, text); })) {
                    std::lock_guard lock(mutex);
                    if (nErrno == 0)
                        nErrno = ENOMEM;
                    placed.notify_all();
                    return;
                }
                uint64_t nAt;
                {
                    std::unique_lock lock(mutex);
                    placed.wait(lock, [&] { return nPlaced == i || nErrno != 0; });
                    if (nErrno != 0)
                        return;
                    nAt = nOffset;
                    nOffset += text.size();
                    ++nPlaced;
                }
                placed.notify_all();
                if (const int n = write(text, nAt)) {
                    std::lock_guard lock(mutex);
                    if (nErrno == 0)
                        nErrno = n;
                    placed.notify_all();
                    return;
                }
            }
        };
        scheduler::RunWorkers(m_nThreads, [&](size_t) { worker(); });
        failure.Rethrow();
        return nErrno;
    }

private:
    std::vector<uint64_t> m_cuts; // part i is [m_cuts[i], m_cuts[i + 1])
    size_t m_nCount = 0;
    size_t m_nThreads = 1;
};

// Span bytes per part: the names' parts are few, so that their sorted runs
// merge quickly; the text's are small (see where they are made).
constexpr uint64_t kNamePart = 1u << 18;
constexpr uint64_t kTextPart = 1u << 14;

bool InSpan(uint32_t nAddress, uint32_t a, uint64_t e)
{
    return nAddress >= a && nAddress < e;
}

// The %hi references that no %lo of the same address follows in their own
// section: ld pairs a %hi with a %lo of its section only ("can't find
// matching LO16") and links it wrong otherwise. A pair can straddle
// sections only where one of them lies in the few words before the first
// 16-byte boundary or behind the last: only their addresses are looked at.
std::vector<uint32_t> LoneHis(const analysis::LargeList<analysis::DataRef>& refs, const CGasWriter& writer)
{
    std::vector<std::pair<uint32_t, unsigned>> targets; // address, the sections that hold a %lo of it
    for (const analysis::DataRef& r : refs)
        if (r.kind != analysis::RefKind::GpRel && writer.SectionNumber(r.nAt) != 1)
            targets.emplace_back(r.nTarget, 0u);
    std::vector<uint32_t> lone;
    if (targets.empty())
        return lone;
    std::sort(targets.begin(), targets.end());
    targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
    auto find = [&targets](uint32_t nTarget) {
        auto it = std::lower_bound(targets.begin(), targets.end(), std::make_pair(nTarget, 0u));
        return it != targets.end() && it->first == nTarget ? &*it : nullptr;
    };
    for (const analysis::DataRef& r : refs)
        if (r.kind == analysis::RefKind::Lo)
            if (auto* t = find(r.nTarget))
                t->second |= 1u << writer.SectionNumber(r.nAt);
    for (const analysis::DataRef& r : refs)
        if (r.kind == analysis::RefKind::Hi)
            if (const auto* t = find(r.nTarget); t != nullptr && (t->second & (1u << writer.SectionNumber(r.nAt))) == 0)
                lone.push_back(r.nAt);
    return lone; // in address order, as the references are
}

} // namespace

bool WriteGasSource(std::FILE* pFile, const analysis::ImageView& image, const analysis::Result& result,
                    const std::vector<std::pair<uint32_t, std::string>>& userNames,
                    const std::vector<ForcedRegion>& regions, WriteStats* pStats)
{
    const uint32_t a = image.nBase + image.nStart;
    const uint32_t nLength = image.nEnd - image.nStart + 1;
    const uint64_t e = uint64_t{a} + nLength;
    Walk walk{image, result, regions, a, e, {}, analysis::SplitAtTails(result.strings, result.stringTails)};
    const analysis::LargeList<analysis::DataRef> refs =
        CompletePairs(image, result.refs, [&walk](uint32_t x) { return walk.IsCodeWord(x); });
    for (const analysis::DataRef& r : refs)
        if (r.kind != analysis::RefKind::GpRel && !walk.InSpan(r.nTarget))
            walk.outside.push_back(r.nTarget);
    std::sort(walk.outside.begin(), walk.outside.end());
    walk.outside.erase(std::unique(walk.outside.begin(), walk.outside.end()), walk.outside.end());

    CSymbols symbols;
    for (const auto& [nAddress, strName] : userNames)
        symbols.AddUser(nAddress, strName);
    for (const analysis::Function& f : result.functions)
        symbols.AddFunction(f.nStart, f.nEnd);
    std::vector<Object> objects;
    for (const analysis::StringRun& s : walk.strings) {
        symbols.Add(s.nAddress, SymbolKind::Data);
        objects.push_back({s.nAddress, s.nAddress + s.nLength});
    }
    for (const analysis::JumpTable& t : result.tables) {
        symbols.Add(t.nAddress, SymbolKind::JumpTable);
        objects.push_back({t.nAddress, t.nAddress + 4 * t.nCount});
    }
    std::sort(objects.begin(), objects.end(), [](const Object& x, const Object& y) { return x.nStart < y.nStart; });
    auto insideObject = [&objects](uint32_t nAddress) {
        auto it = std::upper_bound(objects.begin(), objects.end(), nAddress,
                                   [](uint32_t v, const Object& o) { return v < o.nStart; });
        return it != objects.begin() && nAddress > std::prev(it)->nStart && nAddress < std::prev(it)->nEnd;
    };
    // A %hi and its %lo name the same address, mostly one right behind the
    // other: the name is added once for the two (Freeze would drop the copy
    // after sorting it).
    std::optional<uint32_t> lastData;
    for (const analysis::DataRef& r : refs)
        if (r.nTarget != lastData && !insideObject(r.nTarget)) {
            symbols.Add(r.nTarget, SymbolKind::Data);
            lastData = r.nTarget;
        }
    // Pointer words and table entries get names for what they point at,
    // decided while walking, as do branch and jump destinations; each part
    // of the span collects its own.
    const uint64_t nHeadEnd = CGasWriter::HeadEnd(Layout{a, nLength, image.bLittleEndian});
    const CParts parts(a, e, kNamePart, [](uint32_t x) { return x; });
    std::vector<std::vector<std::pair<uint32_t, SymbolKind>>> found(parts.Count());
    std::vector<std::vector<uint32_t>> jumpedTo(parts.Count());
    parts.Each([&](size_t i) {
        auto& out = found[i];
        out.reserve((parts.To(i) - parts.From(i)) / 16);
        walk.ForEachItem(
            [&](uint32_t x, bool bCode, DataKind kind, uint32_t n) {
                if (bCode) {
                    const uint32_t w = walk.Word(x);
                    if (!CInstruction::MayHaveTarget(w))
                        return;
                    uint32_t nTarget = 0;
                    const TargetKind targetKind = CInstruction(w, x).Target(nTarget);
                    // Branch and jump destinations outside the span are
                    // named too, relative to it: GNU as takes no numeric
                    // branch destination, and a named one moves with the span.
                    if (targetKind == TargetKind::Branch || targetKind == TargetKind::Jump)
                        out.emplace_back(nTarget, SymbolKind::Local);
                    else if (targetKind == TargetKind::Call)
                        out.emplace_back(nTarget, SymbolKind::Function);
                    // A jump's relocation against a local name carries the
                    // offset into the name's section in its 26 bits, which
                    // holds no place before the span nor one 256 MiB past
                    // it, nor one before .Lspan in a head that begins off a
                    // word boundary: such a destination is reached through a
                    // global name, which ld resolves itself.
                    const bool bFar = InSpan(nTarget, a, e) ? (a & 3) != 0 && nTarget < nHeadEnd
                                                            : nTarget < a || nTarget - a >= (1u << 28) - 16;
                    if ((targetKind == TargetKind::Jump || targetKind == TargetKind::Call) && bFar)
                        jumpedTo[i].push_back(nTarget);
                    return;
                }
                if (kind != DataKind::Pointers)
                    return;
                for (uint64_t y = (uint64_t{x} + 3) & ~uint64_t{3}; y + 4 <= uint64_t{x} + n; y += 4) {
                    const uint32_t v = walk.Word(static_cast<uint32_t>(y));
                    if (InSpan(v, a, e) && !insideObject(v))
                        out.emplace_back(v, (v & 3) == 0 && walk.IsCodeWord(v) ? SymbolKind::Local : SymbolKind::Data);
                }
            },
            parts.From(i), parts.To(i));
        // Sorted here, on the part's thread, so that the symbols only merge
        // the parts' runs; of the names one part gives an address the
        // highest kind is the one kept.
        std::sort(out.begin(), out.end(), [](const auto& x, const auto& y) {
            return x.first != y.first ? x.first < y.first : x.second > y.second;
        });
        out.erase(std::unique(out.begin(), out.end(), [](const auto& x, const auto& y) { return x.first == y.first; }),
                  out.end());
    });
    size_t nFound = 0;
    for (const auto& list : found)
        nFound += list.size();
    symbols.Reserve(nFound);
    for (auto& list : found) {
        symbols.AddSortedRun(list);
        std::vector<std::pair<uint32_t, SymbolKind>>().swap(list);
    }
    symbols.Freeze();
    std::vector<uint32_t> globals;
    for (const std::vector<uint32_t>& list : jumpedTo)
        globals.insert(globals.end(), list.begin(), list.end());
    std::sort(globals.begin(), globals.end());
    globals.erase(std::unique(globals.begin(), globals.end()), globals.end());

    const Layout layout{a, nLength, image.bLittleEndian};
    const CGasWriter::Ends ends = CGasWriter::FunctionEnds(layout, symbols);
    const CGasWriter cutter(nullptr, layout, symbols, refs, objects, &ends);
    const std::vector<uint32_t> loneHis = LoneHis(refs, cutter);
    {
        CGasWriter header(nullptr, layout, symbols, refs, objects, &ends);
        header.SetJumpGlobals(&globals);
        header.SetLoneHis(&loneHis);
        header.Begin();
        if (fault_injection::Write(header.Text().data(), header.Text().size(), pFile) != header.Text().size())
            return false;
    }
    std::atomic<uint64_t> nInstructions{0}, nFallbacks{0}, nDataBytes{0};
    // The text is made in smaller parts than the names are found in: a part
    // of about 200 KB is still in the cache when it is copied into the file,
    // and holds the file's lock briefly enough that the other thread does
    // not spin for it (parts of 3 MB took twice the time to write). They are
    // cut where the text shows no sign of it, so that the text is the same
    // whatever the parts' size.
    const CParts pieces(a, e, kTextPart, [&](uint32_t x) {
        uint32_t nItem = 0;
        uint64_t nEnd = 0;
        DataKind kind = DataKind::Bytes;
        return walk.DataItemAround(x, nItem, nEnd, kind) ? cutter.LineStartFrom(x, nItem, nEnd, kind) : uint64_t{x};
    });
    // Part i's text, made into the buffer given: one that was written out
    // already keeps its capacity, so that no part grows a new one page by page.
    auto make = [&](size_t i, CText& text) {
        CGasWriter writer(nullptr, layout, symbols, refs, objects, &ends);
        writer.SetJumpGlobals(&globals);
        writer.SetLoneHis(&loneHis);
        writer.Text().swap(text);
        writer.Text().clear();
        writer.StartAt(pieces.From(i));
        uint64_t nData = 0;
        walk.ForEachItem(
            [&](uint32_t x, bool bCode, DataKind kind, uint32_t n) {
                if (bCode) {
                    writer.Code(x, walk.Word(x));
                } else {
                    writer.Data(x, kind, walk.Bytes(x), n);
                    nData += n;
                }
            },
            pieces.From(i), pieces.To(i));
        writer.EndAt(pieces.To(i));
        text.swap(writer.Text());
        nInstructions += writer.InstructionCount();
        nFallbacks += writer.FallbackCount();
        nDataBytes += nData;
    };
    // A file is written at its places by the threads that make the parts; a
    // pipe or a terminal, which has no places, in order by this thread.
    const int fd = ::fileno(pFile);
    bool bOk = fault_injection::Flush(pFile) == 0;
    const off_t nHeaderEnd = ::lseek(fd, 0, SEEK_CUR);
    if (bOk && nHeaderEnd >= 0) {
        const int nErrno =
            pieces.InPlace(static_cast<uint64_t>(nHeaderEnd), make, [fd](const CText& text, uint64_t nAt) {
                return WriteWholeAt(fd, text.data(), text.size(), nAt);
            });
        // The stream's own position stays behind the header: nothing more
        // is written through it, and a close only flushes what it holds.
        errno = nErrno;
        bOk = nErrno == 0;
    } else if (bOk) {
        std::vector<CText> texts(pieces.SlotCount());
        bOk = pieces.InOrder([&](size_t i, size_t nSlot) { make(i, texts[nSlot]); },
                             [&](size_t nSlot) {
                                 const CText& text = texts[nSlot];
                                 return fault_injection::Write(text.data(), text.size(), pFile) == text.size();
                             });
    }
    if (pStats != nullptr)
        *pStats = WriteStats{nInstructions, nFallbacks, nDataBytes};
    return bOk && fault_injection::Flush(pFile) == 0;
}

} // namespace gas
