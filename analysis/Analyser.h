// The analyser's state, which its stages share: the span's words and their flags, the
// functions, tables and references found so far. Internal to analysis/: Analyse runs it.
#pragma once

#include "analysis/Analysis.h"
#include "analysis/Instruction.h"
#include "analysis/RegisterTracker.h"
#include "decoder/Decoder.h"
#include "platform/LargeBlock.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

namespace analysis {

enum WordFlag : uint8_t {
    kStart = 1,       // a function starts here
    kStrong = 2,      // ... and it is called, declared or the entry: it never merges
    kBlocked = 4,     // a declared non-code region
    kDataMark = 8,    // read or written as data, or a jump table: never code
    kCode = 16,       // owned by a function
    kReferenced = 32, // the target of a data reference or of a pointer
    kTable = 64,      // an entry of a jump table
};

// The stages, by file: the span and the run (Analysis.cpp), the functions
// (FunctionFinder.cpp), the jump tables (JumpTables.cpp), the pairs, $gp,
// strings and pointers (DataFinder.cpp).
class CAnalyser {
public:
    CAnalyser(const ImageView& view, const Hints& hints) : m_view(view), m_hints(hints) {}

    Result Run();

private:
    // ---- the span as words -------------------------------------------------
    bool SetUpSpan();

    uint32_t Word(uint32_t i) const { return m_span.Word(i); }
    uint32_t Address(uint32_t i) const { return m_span.Address(i); }
    // Word index of an address, or m_nWords when it is not an aligned word of the span.
    uint32_t Index(uint32_t nAddress) const { return m_span.Index(nAddress); }

    // What the decoder makes of a word: an instruction that prints.
    bool Valid(uint32_t i)
    {
        uint8_t nValid = std::atomic_ref(m_valid[i]).load(std::memory_order_relaxed);
        if (nValid == 0) {
            nValid = Decode(i);
            std::atomic_ref(m_valid[i]).store(nValid, std::memory_order_relaxed);
        }
        return nValid == 1;
    }

    // 1 for a word Valid takes, 2 for one it does not. Depends on nothing but
    // the word and its address: whichever thread decodes a word first stores
    // what the other would have.
    uint8_t Decode(uint32_t i) const
    {
        bool bText = false;
        uint32_t nTarget = 0;
        const uint32_t w = Word(i);
        const bool bKnown = ProbeWord(w, Address(i), bText, nTarget);
        // rdhwr $3,$29 reads the thread pointer in Linux code; the kernel
        // emulates it, so it sits inside functions the decoder otherwise lists.
        return (bKnown && bText) || (w & 0xFFE0FFFFu) == 0x7C00E83Bu ? 1 : 2;
    }

    class CDecodeAhead;

    // ---- entry points ------------------------------------------------------
    void ApplyHints();
    void SetEmbeddedAside();
    void Seed();
    void PushTarget(uint32_t nAddress);

    // ---- functions -----------------------------------------------------------
    struct Sweep {
        bool bOk = true;
        uint32_t nEnd = 0;
        uint32_t nLowest = 0;   // lowest branch target (word index)
        bool bReturned = false; // ended by a jump, not by running into the next start
        std::vector<uint32_t> calls;
        std::vector<JumpTable> tables;
    };

    uint32_t NextStart(uint32_t i) const;
    Sweep SweepFrom(uint32_t nStart, bool bStrict);
    bool FollowsReturn(uint32_t t) const;
    bool PaddedStart(uint32_t nAfter, uint32_t i, uint32_t nReach) const;
    void Record(uint32_t nStart, const Sweep& sweep, bool bStrong);
    void AddFunction(uint32_t i, bool bStrong);
    bool LearnNoReturn();
    bool ResweepTailCalls();
    void Resweep(uint32_t nStart);
    void RunWorklist();
    bool AddressTakenStarts();
    bool PointerStarts();
    bool Reached(uint32_t t) const;
    bool BranchedTo(uint32_t nFrom, uint32_t nTo) const;
    bool FillGaps();
    void MergeAcrossBranches();

    // ---- jump tables ---------------------------------------------------------
    std::optional<JumpTable> FindTable(uint32_t nJr, uint32_t nStart, uint32_t nNext);
    void ResolveFlowTables();
    void KeepTables(Result& result);

    // ---- %hi/%lo pairs, $gp, strings and pointers ------------------------------
    void ScanPairs();
    bool FindGp();
    bool HasLui(uint32_t nStart, uint32_t nEnd) const;
    void ApplyMarks(const CRegisterTracker& tracker);
    bool IsData(uint32_t i) const { return (m_flags[i] & (kCode | kTable)) == 0; }
    uint8_t ByteAt(uint32_t nAddress) const { return m_view.pData[nAddress - m_view.nBase]; }
    // A destination outside the span that code may well reach: the main program an
    // overlay runs beside, which stays loaded.
    bool InMain(uint32_t nAddress) const { return nAddress >= m_view.nMainFirst && nAddress < m_view.nMainEnd; }
    // A function outside the span that never returns (see Hints::noReturnOutside).
    bool NeverReturnsOutside(uint32_t nAddress) const
    {
        const auto& v = m_hints.noReturnOutside;
        return !v.empty() && std::binary_search(v.begin(), v.end(), nAddress);
    }
    uint32_t StringAt(uint32_t nAddress, bool bShort = false) const;
    bool AmongStrings(uint32_t nAddress) const;
    bool AfterText(uint32_t nAddress) const;
    void FindStrings(Result& result);
    void FindPointers(Result& result);
    void DropPointersInStrings(Result& result) const;

    Result Finish();

    const ImageView& m_view;
    const mips::ByteOrder m_order = m_view.Order();
    const Hints& m_hints;
    uint32_t m_nFirst = 0, m_nWords = 0, m_nFirstOffset = 0;
    SpanWords m_span; // the same span, as the register tracker reads it
    CLargeBlock m_flagBlock;
    uint8_t* m_flags = nullptr; // per word
    CLargeBlock m_validBlock;
    // Per word: 0 not decoded yet, else Decode's answer. Read and written
    // through atomic_ref: the thread that decodes ahead fills it as well.
    uint8_t* m_valid = nullptr;
    LargeList<std::pair<uint32_t, bool>> m_worklist;
    std::map<uint32_t, uint32_t> m_functions; // start word -> one past the last word
    std::map<uint32_t, uint32_t> m_backward;  // start word -> lowest branch target below it
    std::map<uint32_t, JumpTable> m_tables;   // by the jr's address
    std::unordered_set<uint32_t> m_noReturn;  // word indices of functions that never return
    LargeList<DataRef> m_refs;
    std::map<uint32_t, FlowTable> m_flowTables; // by the jr's word index
    struct CachedScan {
        uint32_t nStart;
        TrackedFunction found;
    };
    std::vector<CachedScan> m_scanCache; // by function start, in address order
    std::vector<EmbeddedExecutable> m_embedded;
    bool m_bGpKnown = false; // set by lui/addiu $gp,$gp
    uint32_t m_nGp = 0;
};

} // namespace analysis
