// The assembler source writer: handed the span's items in address order, writes one GNU as source that
// rebuilds the span's bytes exactly.
#pragma once

#include "analysis/AnalysisResult.h"
#include "gas/GasSymbols.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace gas {

// The span as the source rebuilds it: address of its first byte, its length,
// the words' byte order.
struct Layout {
    uint32_t nStart = 0;
    uint32_t nLength = 0;
    bool bLittleEndian = false;
    // One past the last byte: 2^32 for a span that ends at FFFFFFFF.
    uint64_t End() const { return uint64_t{nStart} + nLength; }
};

// How a data run is written.
enum class DataKind : uint8_t {
    Bytes,    // .byte
    Words,    // .word of each aligned word, .byte for the rest
    Halves,   // .half of each aligned halfword, .byte for the rest
    String,   // .ascii
    Pointers, // .word of each aligned word, with the symbol of the address it holds where there is one
};

// An object a reference may point into: a reference to its inside is
// written as its symbol plus an addend.
struct Object {
    uint32_t nStart = 0;
    uint32_t nEnd = 0; // one past the last byte
};

class CGasWriter {
public:
    // symbols: frozen; every symbol outside the span is defined relative to
    // the span's start, so that it moves with it. refs: the analysis's
    // %hi/%lo and $gp references, sorted by instruction address. objects:
    // sorted by start. All three must outlive the writer. pFile null: the
    // text stays in Text() (a part of the span written on its own thread).
    // pEnds: FunctionEnds(layout, symbols), made once for the writers of
    // all parts (null: the writer makes its own).
    using Ends = std::vector<std::pair<uint64_t, const Symbol*>>;
    CGasWriter(std::FILE* pFile, const Layout& layout, const CSymbols& symbols,
               const analysis::LargeList<analysis::DataRef>& refs, const std::vector<Object>& objects,
               const Ends* pEnds = nullptr);
    // Where each function in the span ends, sorted: its .size is due there.
    static Ends FunctionEnds(const Layout& layout, const CSymbols& symbols);
    // The first 16-byte boundary in the span (or its end): what lies before
    // it goes to .text.unlikely.
    static uint64_t HeadEnd(const Layout& layout)
    {
        const uint32_t a = layout.nStart;
        return (a & 15) == 0 ? a : std::min(layout.End(), uint64_t{a | 15} + 1);
    }

    // Makes the next item the one at nAddress (a part that begins inside the
    // span, in the section the part before it ended in).
    void StartAt(uint32_t nAddress);
    // The text written since the last call, for a writer without a file.
    CText& Text() { return m_out; }
    // The function sizes due up to nEnd, for a part that ends there.
    void EndAt(uint64_t nEnd);
    // The first address at or after x, inside the data item [nItem, nEnd)
    // of that kind, where a line of its text begins: a part of the span may
    // begin there without showing in the text.
    uint64_t LineStartFrom(uint32_t x, uint32_t nItem, uint64_t nEnd, DataKind kind) const;

    // A file of the decompilation project: the items from nStart on go to the
    // one section named (".text", ".rodata"), which the linker places at
    // nStart; functions and the names at pGlobals (sorted addresses, other
    // files refer to them) are global. No name outside the span is set:
    // the linker is given those.
    void SetPiece(const char* pszSection, uint32_t nStart, const std::vector<uint32_t>* pGlobals);

    // Sorted addresses that jumps and calls reach through a global name,
    // .LXXXXXXXX (a local name's offset cannot reach them); must outlive
    // the writer.
    void SetJumpGlobals(const std::vector<uint32_t>* pGlobals) { m_pGlobals = pGlobals; }
    // Sorted addresses of %hi references written as numbers: ld pairs a
    // %hi with a %lo of its own section only, and these have none there.
    void SetLoneHis(const std::vector<uint32_t>* pLoneHis) { m_pLoneHis = pLoneHis; }
    // The data behind the last instruction goes to .rodata from nFrom (or
    // the next 16-byte boundary) on, which ld's default script
    // places right behind .text: where the span ends on a word boundary and
    // .text holds code before that boundary and data behind it (otherwise
    // nothing changes). Call before the first item.
    void SetReadOnlyFrom(uint64_t nFrom);
    // The section an address of the span goes to: 0 before the first
    // 16-byte boundary, 1 .text, 2 behind the last boundary, 3 .rodata.
    int SectionNumber(uint32_t x) const { return SectionOf(x); }
    // The header: directives, the geometry commands' macros.
    void Begin();
    // Behind the code: the symbols outside the span.
    void Trailer();
    // One instruction word at nAddress (its bytes are the word in the
    // layout's byte order).
    void Code(uint32_t nAddress, uint32_t nWord);
    // A run of data bytes at nAddress.
    void Data(uint32_t nAddress, DataKind kind, const uint8_t* p, uint32_t nLength);
    // The labels and sizes still due, and the rest of the text out. False
    // when a write failed (errno says why).
    bool Finish();

    // Words written as instructions, and as .word because they would not
    // come back (counted for the report and the tests).
    uint64_t InstructionCount() const { return m_nInstructions; }
    uint64_t FallbackCount() const { return m_nFallbacks; }

private:
    enum Section : int { kNone = -1, kHead = 0, kMiddle = 1, kTail = 2, kReadOnly = 3 };

    Section SectionOf(uint32_t nAddress) const;
    uint64_t SectionEnd(Section s) const;
    bool WordsAllowed(Section s) const;
    void EnterSection(Section s);
    // Labels and function sizes due at nAddress, after the section switch.
    void Reach(uint32_t nAddress);
    // Most items have none of these: the call alone, once per item, was a
    // twentieth of the writer's work. Between two of them the writer is quiet.
    void ReachIfDue(uint32_t nAddress)
    {
        if (nAddress < m_nQuietFrom || nAddress >= m_nQuietEnd)
            Reach(nAddress);
    }
    // Where the next symbol lies within [nAddress, nEnd), or nEnd.
    uint64_t NextBreak(uint32_t nAddress, uint64_t nEnd) const;
    void Bytes(uint32_t nAddress, const uint8_t* p, uint32_t n, const char* pszNote);
    void Run(uint32_t nAddress, DataKind kind, const uint8_t* p, uint32_t n);
    uint32_t ReadWord(const uint8_t* p) const;
    // The expression naming an address: its symbol, or an object's symbol
    // plus the offset. False when it has none.
    bool SymbolExpression(uint32_t nAddress, CText& out) const;
    // An address outside the span as the nearest name there plus or minus
    // the distance. False when no name is near.
    bool NearOutside(uint32_t nAddress, CText& out) const;
    void Comment(uint32_t nAddress, const uint32_t* pWord);
    bool JumpsThroughGlobal(uint32_t nTarget) const
    {
        return m_pGlobals != nullptr && !m_pGlobals->empty() &&
               std::binary_search(m_pGlobals->begin(), m_pGlobals->end(), nTarget);
    }
    void AppendJumpGlobal(const Symbol& s);
    void Flush();
    void AppendSize(const Symbol& f, uint64_t nEnd);
    void AppendPieceLabel(const Symbol& s, bool bLabel);

    std::FILE* m_pFile;
    Layout m_layout;
    uint64_t m_nHeadEnd = 0; // the sections' boundaries, as addresses (2^32 at the top)
    uint64_t m_nMiddleEnd = 0;
    uint64_t m_nTailEnd = 0; // where .rodata begins: the span's end when nothing goes there
    uint32_t m_nAnchor = 0;  // where .Lspan lies
    bool m_bAnchored = false;
    const CSymbols& m_symbols;
    const analysis::LargeList<analysis::DataRef>& m_refs;
    const std::vector<Object>& m_objects;
    Ends m_ownSizes;
    const Ends* m_pSizes = nullptr; // function ends due, sorted
    const std::vector<uint32_t>* m_pGlobals = nullptr;
    const std::vector<uint32_t>* m_pLoneHis = nullptr;
    const char* m_pszPiece = nullptr; // the section of a project's file, or none
    bool m_bPieceWords = true;        // the piece begins on a word boundary
    const std::vector<uint32_t>* m_pPieceGlobals = nullptr;
    size_t m_nNextSymbol = 0;
    size_t m_nNextSize = 0;
    size_t m_nNextRef = 0;
    // Where Reach last found nothing more due, and the first address at
    // which something may be (a section's end, the anchor, a size, a symbol).
    uint32_t m_nQuietFrom = 0;
    uint64_t m_nQuietEnd = 0;
    Section m_section = kNone;
    CText m_out;
    CText m_scratch;
    CText m_target;
    CText m_symbol;
    bool m_bWriteFailed = false;
    uint64_t m_nInstructions = 0;
    uint64_t m_nFallbacks = 0;
};

// Writes the whole span: the analysis decides code and data, except where
// the .def's regions (given here already clamped and sorted, not
// overlapping) say otherwise. Returns false when writing failed.
struct ForcedRegion {
    uint32_t nFirst = 0; // addresses, inclusive
    uint32_t nLast = 0;
    bool bCode = false;
    DataKind kind = DataKind::Words;
};

struct WriteStats {
    uint64_t nInstructions = 0;
    uint64_t nFallbacks = 0;
    uint64_t nDataBytes = 0;
};

// User names (from a .def LABEL section and symbol files) come first in
// userNames and win over generated ones.
bool WriteGasSource(std::FILE* pFile, const analysis::ImageView& image, const analysis::Result& result,
                    const std::vector<std::pair<uint32_t, std::string>>& userNames,
                    const std::vector<ForcedRegion>& regions, WriteStats* pStats = nullptr);

} // namespace gas
