// The label table: every address the listing marks, with its referrers and its name.
#pragma once

#include <cstdint>
#include <cstddef>
#include <string>

#include "labels/LabelGlobals.h"

// One entry of a reference list: the address of an item that refers to a label.
struct RefNode {
    uint32_t m_nFrom;
    RefNode* m_pNext = nullptr; // owned

    explicit RefNode(uint32_t nFrom) : m_nFrom(nFrom) {}
    // Frees every entry behind this one as well, without recursing.
    ~RefNode();
    RefNode(const RefNode&) = delete;
    RefNode& operator=(const RefNode&) = delete;

    // Links a new entry behind the last one reachable from here and returns it.
    // Given the tail, as the table always does, this is O(1).
    RefNode* Append(int nKind, uint32_t nFrom);

    // Entries live in a pool: a reference costs 16 bytes, not a malloc block.
    static void* operator new(size_t nSize);
    static void operator delete(void* p);
};

// A label's name: most labels have none, so an empty one costs a null
// pointer, and a node is 24 bytes smaller than with a std::string.
class CLabelName {
public:
    CLabelName() = default;
    explicit CLabelName(const std::string& strName) { *this = strName; }
    ~CLabelName() { delete[] m_psz; }
    CLabelName(const CLabelName&) = delete;
    CLabelName& operator=(const CLabelName&) = delete;
    CLabelName& operator=(const std::string& strName);

    bool empty() const { return m_psz == nullptr; }
    const char* c_str() const { return m_psz != nullptr ? m_psz : ""; }

private:
    char* m_psz = nullptr; // owned; null when empty
};

struct LabelNode;

// What pass 2 asks of the table for almost every item, answered without
// touching a node: whether an address can hold a label, and whether a branch
// target is a label already known to have no name. Nodes are scattered over
// tens of megabytes, so each question that reaches them costs cache misses.
struct LabelShortcuts {
    // Changes whenever a node is made, a reference is set aside to become one,
    // or a table is made or destroyed: a gap seen before may then hold a label.
    uint64_t nVersion = 0;
    // One bit per word of the indexed span: set while a node of pKnownTable
    // has that word's address and no name. Nodes are never taken out of a
    // table, and a name, once given, stays.
    const LabelNode* pKnownTable = nullptr;
    const uint64_t* pKnown = nullptr;
    uint32_t nSpanLow = 0;
    uint32_t nSpanLength = 0;

    bool KnownUnnamed(const LabelNode* pTable, uint32_t nAddress) const
    {
        const uint32_t nOffset = nAddress - nSpanLow;
        return pTable == pKnownTable && nOffset < nSpanLength && (nOffset & 3) == 0 &&
               ((pKnown[nOffset >> 8] >> ((nOffset >> 2) & 63)) & 1) != 0;
    }
};
extern LabelShortcuts g_labelShortcuts;

// No label of pTable lies strictly between nLow and nHigh, as the thread's
// last lookup on it found, as long as the table's version has not changed.
// Each thread has its own: threads may list parts of one table at once.
struct LabelGap {
    const LabelNode* pTable = nullptr;
    uint64_t nVersion = 0;
    uint32_t nLow = 0;
    uint32_t nHigh = 0;

    bool Holds(const LabelNode* pOn, uint32_t nAddress) const
    {
        return pOn == pTable && nVersion == g_labelShortcuts.nVersion && nAddress - nLow - 1 < nHigh - nLow - 1;
    }
};
extern thread_local LabelGap t_labelGap;

// One label and one node of the table's search tree.
//
// The root is a sentinel at FFFFFFFF that stays the root for the table's
// whole life; every other label lies in its left subtree, which is kept
// balanced (an AA tree: m_nLevel is the node's level). Real images note
// branch targets in nearly ascending order, which would otherwise build a
// chain and make every operation linear.
struct LabelNode {
    uint32_t m_nAddress;
    uint32_t m_nLevel = 1; // beside the address: no padding, 56 bytes a node
    CLabelName m_strName;
    LabelNode* m_pLeft = nullptr;  // owned: smaller addresses
    LabelNode* m_pRight = nullptr; // owned: larger addresses
    RefNode* m_pRefs = nullptr;    // owned: referrers, oldest first
    RefNode* m_pRefsTail = nullptr;
    LabelNode* m_pNextInOrder = nullptr; // the node with the next larger address

    // A node made by a reference: one referrer, no name.
    LabelNode(uint32_t nFrom, int nKind, uint32_t nAddress);
    // A node made by naming: a name, no referrers.
    LabelNode(uint32_t nAddress, const std::string& strName);
    // Frees the subtrees and the reference list, without recursing.
    ~LabelNode();
    LabelNode(const LabelNode&) = delete;
    LabelNode& operator=(const LabelNode&) = delete;

    // Invoked on the root. Pass 1 collects the referrer and returns null;
    // pass 2 returns the target's name (null when empty). Either pass adds
    // a node for a target not seen before.
    const char* NoteReference(uint32_t nFrom, int nKind, uint32_t nTarget)
    {
        if (g_nPass == 2 && g_labelShortcuts.KnownUnnamed(this, nTarget))
            return nullptr;
        return NoteReferenceInTree(nFrom, nKind, nTarget);
    }
    // Invoked on the root. The first non-empty name of an address wins.
    void SetName(uint32_t nAddress, const std::string& strName);
    // Finds an address from pRoot (which may be null). When found, copies its
    // name (even an empty one) into strName and returns its referrers.
    // Called on the root with ascending addresses, as pass 2 does for every
    // item, it walks forward from where the previous call ended instead of
    // descending from the root.
    static RefNode* Lookup(const LabelNode* pRoot, uint32_t nAddress, std::string& strName)
    {
        if (t_labelGap.Holds(pRoot, nAddress))
            return nullptr;
        return LookupInTree(pRoot, nAddress, strName);
    }

    // Threads that list parts of one table at once only read it: before they
    // start, the owner settles the table (puts waiting references in), and each
    // of them says it shares the table. A reference of pass 2 to a target
    // without a node then makes none; MissedTarget tells the thread so, and
    // the part it was listing must be listed again once it is alone.
    static void Settle() { FlushPending(); }
    static void ShareReadOnly(bool bShared);
    static bool MissedTarget();

    // Nodes live in a pool, as reference entries do.
    static void* operator new(size_t nSize);
    static void operator delete(void* p);

    // The sentinel root every table starts with.
    static LabelNode* MakeRoot();
    // Tells the table on pRoot (a sentinel) that most of its addresses lie in
    // the nLength bytes from nLow: an index over that span then finds a known
    // address without a descent. Addresses outside it work as before.
    static void IndexSpan(LabelNode* pRoot, uint32_t nLow, uint32_t nLength);

private:
    const char* NoteReferenceInTree(uint32_t nFrom, int nKind, uint32_t nTarget);
    static RefNode* LookupInTree(const LabelNode* pRoot, uint32_t nAddress, std::string& strName);
    // Pass 1 on the newest table only lists its references; they go into the
    // tree when anything else is asked of a table or a newer one is made.
    static void FlushPending()
    {
        if (HasPending())
            PutPending();
    }
    static bool HasPending();
    static void PutPending();
    void Sweep(const struct PendingReference* pEntries, size_t nCount);
    // Pass 1's part of NoteReference: a new node or one more referrer.
    void Collect(uint32_t nFrom, uint32_t nTarget);
    void AppendReference(uint32_t nFrom);
    // The node of nAddress, or null; then pPrev and pNext are the nodes with
    // the nearest smaller and larger addresses (null when there is none).
    LabelNode* Find(uint32_t nAddress, LabelNode*& pPrev, LabelNode*& pNext);
    void Insert(LabelNode* pNode, LabelNode* pPrev, LabelNode* pNext);
};
