// The label table: every address the listing marks, with its referrers and its name.
//
// Pass 1 only gathers: each reference and each name is appended to a list.
// Between the passes the lists are sorted and built, once, into a frozen
// table: the labels in address order, each with its name and its referrers
// in the order they were noted. Pass 2 reads it only through const members,
// each reading thread through a cursor of its own, so threads share it
// without any protocol, and nothing about the table is process-wide or
// per-thread state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "labels/LabelGlobals.h"
#include "labels/LabelNotes.h"
#include "labels/PendingReferences.h"
#include "labels/Symbols.h"
#include "platform/LargeBlock.h"

// One entry of a reference list: the address of an item that refers to a label.
// The entries of one label lie next to each other; m_pNext is null at the tail.
struct RefNode {
    uint32_t m_nFrom;
    const RefNode* m_pNext;

    // Walks from this entry to the tail of its list, links entry behind it
    // as the referrer nFrom, and returns it. The entries live in the table's
    // own storage, so the caller gives the one to link instead of having one
    // made; a caller that keeps the tail, as the table does while it builds
    // a list, walks nothing. The kind is not kept.
    RefNode* Append(int nKind, uint32_t nFrom, RefNode& entry);
};

// One label of the frozen table.
struct LabelNode {
    uint32_t m_nAddress;
    const char* m_pszName;  // null when the label has none
    const RefNode* m_pRefs; // null when nothing refers to it
};

class CLabelTable {
public:
    // nSpanLow and nSpanLength: where most addresses lie (the image); an
    // index over that span then finds a label without a search. Addresses
    // outside it work as well.
    explicit CLabelTable(uint32_t nSpanLow = 0, uint32_t nSpanLength = 0);
    ~CLabelTable() = default;
    CLabelTable(const CLabelTable&) = delete;
    CLabelTable& operator=(const CLabelTable&) = delete;

    // Pass 1: nFrom refers to nTarget. Returns null: the names are known
    // only once the table is frozen. Ignored once it is.
    const char* NoteReference(uint32_t nFrom, int /*nKind*/, uint32_t nTarget)
    {
        if (!m_bFrozen)
            m_references.Add(nTarget, nFrom);
        return nullptr;
    }
    // The first non-empty name given to an address wins. Ignored once the
    // table is frozen.
    void SetName(uint32_t nAddress, const std::string& strName);
    // A symbol of the run's model (the user's, the analysis'): the table
    // keeps its name; what lies there the listing finds out itself.
    void SetName(const symbols::Symbol& symbol) { SetName(symbol.nAddress, symbol.strName); }
    // Names that come late but rank as if given at a mark (names worked out
    // while pass 1 runs): NameMark() is where the next name would go, and
    // InsertNames(mark, names) puts names there, ahead of every name given
    // after the mark. Ignored once the table is frozen.
    size_t NameMark() const { return m_names.size(); }
    void InsertNames(size_t nMark, std::vector<NameNote> names);

    // Pass 1: what a stretch of the walk gathered apart, noted as if one by
    // one, after everything noted before; the names are taken from notes.
    // Ignored once the table is frozen.
    void Append(CLabelNotes& notes);

    // Builds the table from what was gathered; only the first call does.
    void Freeze();
    bool Frozen() const { return m_bFrozen; }

    // The frozen table's label at nAddress, or null.
    const LabelNode* Find(uint32_t nAddress) const
    {
        const LabelNode* p = LowerBound(nAddress);
        return p->m_nAddress == nAddress ? p : nullptr;
    }
    // The first label at or above nAddress: the sentinel at FFFFFFFF ends
    // every table, so there always is one.
    const LabelNode* LowerBound(uint32_t nAddress) const
    {
        const uint32_t nOffset = nAddress - m_nSpanLow;
        if (nOffset < m_nSpanLength) {
            const LabelNode* p = m_pNodes + m_pBuckets[nOffset >> kBucketShift];
            while (p->m_nAddress < nAddress)
                ++p;
            return p;
        }
        return SearchFrom(nAddress);
    }
    // A label without a name at nAddress: answered from one bit per word of
    // the span, without touching the label.
    bool KnownUnnamed(uint32_t nAddress) const
    {
        const uint32_t nOffset = nAddress - m_nSpanLow;
        return nOffset < m_nSpanLength && (nOffset & 3) == 0 &&
               ((m_pUnnamed[nOffset >> 8] >> ((nOffset >> 2) & 63)) & 1) != 0;
    }
    const LabelNode* Nodes() const { return m_pNodes; }
    size_t NodeCount() const { return m_nNodes; }

private:
    const LabelNode* SearchFrom(uint32_t nAddress) const;
    void BuildIndex();

    static constexpr unsigned kBucketShift = 6;

    uint32_t m_nSpanLow;
    uint32_t m_nSpanLength; // 0 until frozen: the index exists only then
    uint32_t m_nIndexLength;
    bool m_bFrozen = false;
    CPendingReferences m_references; // pass 1's (target, from) pairs
    std::vector<NameNote> m_names;   // pass 1's names, in order

    CLargeBlock m_nodeBlock;
    LabelNode* m_pNodes = nullptr; // ascending; the sentinel last
    size_t m_nNodes = 0;
    CLargeBlock m_refBlock; // every label's referrers, label after label
    std::string m_strNames; // every name, each ended by a zero
    CLargeBlock m_bucketBlock;
    const uint32_t* m_pBuckets = nullptr; // per 64 bytes of span: its first label at or above
    CLargeBlock m_unnamedBlock;
    const uint64_t* m_pUnnamed = nullptr; // per word of span: a label without a name
    // The labels below the span are the nodes before m_nInSpan, those above
    // it the nodes from m_nAboveSpan on: a search for an address outside
    // the span looks at those few only.
    size_t m_nInSpan = 0;
    size_t m_nAboveSpan = 0;
};

// How one reading thread reads the frozen table in pass 2. It remembers the
// stretch between two labels that its last lookup found, so that the items
// in between ask nothing. A target that pass 1 did not note (it may have run
// over another span) becomes a label of this cursor alone, with its first
// referrer, as the listing has always shown it; such a label is a slow path.
// In pass 1 a cursor hands references and names on to the run's table, or,
// for a stretch of the walk that a thread of its own gathers, to that
// stretch's notes. The cursor knows its pass and its table itself: nothing it
// does depends on another run's.
class CLabelCursor {
public:
    // Pass 1, gathering nowhere until GatherInto.
    CLabelCursor() = default;
    // Pass 2: reads the frozen table.
    explicit CLabelCursor(const CLabelTable& table) : m_pTable(&table), m_nPass(2) {}
    // Pass 1: notes go to *pTable (null: nowhere).
    static CLabelCursor Gathering(CLabelTable* pTable)
    {
        CLabelCursor cursor;
        cursor.m_pGather = pTable;
        return cursor;
    }
    // Pass 2 over *pTable, frozen, or over no table at all.
    static CLabelCursor Reading(const CLabelTable* pTable)
    {
        CLabelCursor cursor;
        cursor.m_pTable = pTable;
        cursor.m_nPass = 2;
        return cursor;
    }
    // 1 gathers references and names, 2 reads them for the listing.
    int Pass() const { return m_nPass; }

    // Pass 1: from here on, notes go to *pNotes (null: to the table).
    void GatherInto(CLabelNotes* pNotes) { m_pNotes = pNotes; }

    // Pass 2: the target's name, or null when it has none.
    const char* NoteReference(uint32_t nFrom, int nKind, uint32_t nTarget)
    {
        if (m_nPass != 2) {
            if (m_pNotes != nullptr) {
                m_pNotes->references.push_back({nTarget, nFrom});
                return nullptr;
            }
            return m_pGather != nullptr ? m_pGather->NoteReference(nFrom, nKind, nTarget) : nullptr;
        }
        if (m_pTable != nullptr && m_pTable->KnownUnnamed(nTarget))
            return nullptr;
        return NoteInTable(nFrom, nTarget);
    }
    // Pass 1: a name for nAddress, as CLabelTable::SetName takes it.
    void SetName(uint32_t nAddress, const std::string& strName)
    {
        if (m_pNotes != nullptr)
            m_pNotes->names.push_back({nAddress, strName});
        else if (m_pGather != nullptr)
            m_pGather->SetName(nAddress, strName);
    }
    // The label at nAddress: copies its name (even an empty one) into
    // strName and returns its referrers. Nothing, and strName untouched, when
    // there is none.
    const RefNode* Lookup(uint32_t nAddress, std::string& strName);
    // The same, with the name left in the frozen table: pass 2 asks for
    // every labelled item, and Lookup's copy of the name (an empty one for
    // most labels) cost a strlen and an assignment each time.
    struct Found {
        const RefNode* pRefs = nullptr;
        const char* pszName = nullptr; // null: no name
        bool bLabel = false;           // a label lies at the address
    };
    Found Find(uint32_t nAddress);
    // No label lies at nAddress, as the last lookup found.
    bool InGap(uint32_t nAddress) const { return nAddress - m_nGapLow - 1 < m_nGapHigh - m_nGapLow - 1; }
    // This cursor met a target pass 1 did not note.
    bool AddedLate() const { return !m_late.empty(); }

private:
    struct LateLabel {
        RefNode ref;
    };
    const char* NoteInTable(uint32_t nFrom, uint32_t nTarget);

    const CLabelTable* m_pTable = nullptr;
    CLabelTable* m_pGather = nullptr; // pass 1: the table notes go to
    CLabelNotes* m_pNotes = nullptr;  // pass 1: where this cursor's notes go, if not to m_pGather
    int m_nPass = 1;
    // No label strictly between these two addresses; 0 and 1 hold nothing.
    uint32_t m_nGapLow = 0;
    uint32_t m_nGapHigh = 1;
    std::map<uint32_t, LateLabel> m_late;
};
