// Label table: a sentinel root over a balanced search tree, reference lists with tails.
#include "labels/LabelTable.h"

#include "labels/NodePool.h"
#include "labels/PendingReferences.h"
#include "platform/LargeBlock.h"

#include <algorithm>
#include <cstring>
#include <vector>

LabelShortcuts g_labelShortcuts;
thread_local LabelGap t_labelGap;

namespace {

CNodePool<sizeof(LabelNode)> g_labelPool;
CNodePool<sizeof(RefNode)> g_refPool;

// Where the last Lookup on a table's root ended: the node with the largest
// address not above the one asked for. Pass 2 asks for every item's address
// in ascending order, and labels are sparser than items, so the next answer
// is almost always this node or the one after it.
// Each thread has its own; it holds while the table it was set on lives.
struct LookupCursor {
    const LabelNode* pRoot = nullptr;
    const LabelNode* pFloor = nullptr;
    uint64_t nSerial = 0;
};
thread_local LookupCursor t_cursor;
// Changes whenever a table is made or destroyed, so that no thread's cursor
// outlives its table, even when a new root takes the old one's memory.
uint64_t g_nTableSerial = 1;

bool CursorOn(const LabelNode* pRoot)
{
    return t_cursor.pRoot == pRoot && t_cursor.nSerial == g_nTableSerial;
}

// This thread shares the table with others and must not change it.
thread_local bool t_bShared = false;
thread_local bool t_bMissed = false;

// The index over the image's span: for each bucket of kBucketBytes, the node
// with the smallest address in it, or null. A branch target that is already
// a label is found by one load and a short walk along the successors instead
// of a descent of twenty nodes that are rarely in the caches. It costs 8 bytes
// per 64 bytes of image and finds only what is there: a new address still
// descends, as its insertion has to anyway.
struct SpanIndex {
    const LabelNode* pRoot = nullptr;
    uint32_t nLow = 0;
    uint32_t nLength = 0;
    CLargeBlock bucketBlock; // zeroed, and few page faults
    LabelNode** buckets = nullptr;
    CLargeBlock knownBlock; // the shortcuts' bit per word: a node without a name
    uint64_t* known = nullptr;

    LabelNode** Bucket(const LabelNode* pTable, uint32_t nAddress)
    {
        const uint32_t nOffset = nAddress - nLow;
        if (pTable != pRoot || nOffset >= nLength)
            return nullptr;
        return &buckets[nOffset >> kBucketShift];
    }
    void Reset()
    {
        *this = SpanIndex{};
        g_labelShortcuts.pKnownTable = nullptr;
        g_labelShortcuts.pKnown = nullptr;
        g_labelShortcuts.nSpanLow = g_labelShortcuts.nSpanLength = 0;
    }
    // pNode is new in pTable, or was given a name: the index and the bits
    // follow.
    void Note(const LabelNode* pTable, const LabelNode* pNode)
    {
        const uint32_t nOffset = pNode->m_nAddress - nLow;
        if (pTable != pRoot || nOffset >= nLength)
            return;
        LabelNode*& pFirst = buckets[nOffset >> kBucketShift];
        if (pFirst == nullptr || pFirst->m_nAddress > pNode->m_nAddress)
            pFirst = const_cast<LabelNode*>(pNode);
        if ((nOffset & 3) != 0)
            return;
        const uint64_t nBit = uint64_t{1} << ((nOffset >> 2) & 63);
        if (pNode->m_strName.empty())
            known[nOffset >> 8] |= nBit;
        else
            known[nOffset >> 8] &= ~nBit;
    }
    static constexpr unsigned kBucketShift = 6;
};
SpanIndex g_index;

// The table whose pass-1 references wait in a list (the newest sentinel), the
// list, and how many nodes that table holds, which decides how a batch goes in.
struct PendingState {
    LabelNode* pRoot = nullptr;
    CPendingReferences references;
    size_t nNodes = 0;
};
PendingState g_pending;

// A batch this large, and not much smaller than the table, goes in by one
// ordered sweep that rebuilds the tree; a smaller one note by note, so that
// pass 1 of a region walk, which asks the table between notes, has no
// quadratic step.
constexpr size_t kSweepMinimum = 64;
constexpr size_t kSweepShare = 4; // batch at least a quarter of the table
// The most pending references room is made for in advance (512 MiB of
// address space); beyond, the list grows by copying.
constexpr size_t kMostReserved = size_t{64} << 20;

// Marks the sentinel, whose own level the balancing never reads: only its
// left subtree is balanced.
constexpr uint32_t kSentinelLevel = 0;

// A jump further than this many labels ahead descends from the root instead.
constexpr int kCursorSteps = 4;
// How far NoteReference and SetName follow the successors from the cursor.
constexpr int kFindSteps = 8;

} // namespace

void* RefNode::operator new(size_t /*nSize*/)
{
    return g_refPool.Allocate();
}

void RefNode::operator delete(void* p)
{
    if (p != nullptr)
        g_refPool.Free(p);
}

void* LabelNode::operator new(size_t /*nSize*/)
{
    return g_labelPool.Allocate();
}

void LabelNode::operator delete(void* p)
{
    if (p != nullptr)
        g_labelPool.Free(p);
}

RefNode::~RefNode()
{
    RefNode* p = m_pNext;
    while (p != nullptr) {
        RefNode* pNext = p->m_pNext;
        p->m_pNext = nullptr;
        delete p;
        p = pNext;
    }
}

RefNode* RefNode::Append(int /*nKind*/, uint32_t nFrom)
{
    RefNode* pTail = this;
    while (pTail->m_pNext != nullptr)
        pTail = pTail->m_pNext;
    pTail->m_pNext = new RefNode(nFrom);
    return pTail->m_pNext;
}

LabelNode::LabelNode(uint32_t nFrom, int /*nKind*/, uint32_t nAddress)
    : m_nAddress(nAddress), m_pRefs(new RefNode(nFrom))
{
    m_pRefsTail = m_pRefs;
}

LabelNode::LabelNode(uint32_t nAddress, const std::string& strName) : m_nAddress(nAddress), m_strName(strName) {}

CLabelName& CLabelName::operator=(const std::string& strName)
{
    char* psz = nullptr;
    if (!strName.empty()) {
        psz = new char[strName.size() + 1];
        std::memcpy(psz, strName.c_str(), strName.size() + 1);
    }
    delete[] m_psz;
    m_psz = psz;
    return *this;
}

LabelNode::~LabelNode()
{
    if (m_nLevel == kSentinelLevel) {
        ++g_nTableSerial;
        ++g_labelShortcuts.nVersion;
    }
    if (g_index.pRoot == this)
        g_index.Reset();
    if (g_pending.pRoot == this) {
        g_pending.references.Release();
        g_pending.pRoot = nullptr;
        g_pending.nNodes = 0;
    }
    delete m_pRefs;
    if (m_nLevel == kSentinelLevel) {
        // A sentinel: its whole subtree is its chain of successors, which
        // visits the nodes in the order they mostly lie in memory.
        LabelNode* p = m_pLeft;
        while (p != nullptr && p->m_pLeft != nullptr)
            p = p->m_pLeft;
        m_pLeft = nullptr;
        while (p != nullptr && p != this) {
            LabelNode* pNext = p->m_pNextInOrder;
            p->m_pLeft = p->m_pRight = nullptr;
            delete p;
            p = pNext;
        }
        return;
    }
    // Detach the subtrees and free them from an explicit stack.
    std::vector<LabelNode*> stack;
    if (m_pLeft != nullptr)
        stack.push_back(m_pLeft);
    if (m_pRight != nullptr)
        stack.push_back(m_pRight);
    m_pLeft = m_pRight = nullptr;
    while (!stack.empty()) {
        LabelNode* p = stack.back();
        stack.pop_back();
        if (p->m_pLeft != nullptr)
            stack.push_back(p->m_pLeft);
        if (p->m_pRight != nullptr)
            stack.push_back(p->m_pRight);
        p->m_pLeft = p->m_pRight = nullptr;
        delete p;
    }
}

LabelNode* LabelNode::MakeRoot()
{
    // A table made while another lives: the other's waiting notes go in first.
    FlushPending();
    LabelNode* pRoot = new LabelNode(0xFFFFFFFFu, 1, 0xFFFFFFFFu);
    pRoot->m_nLevel = kSentinelLevel;
    ++g_nTableSerial;
    ++g_labelShortcuts.nVersion;
    g_pending.pRoot = pRoot;
    g_pending.nNodes = 1;
    return pRoot;
}

void LabelNode::IndexSpan(LabelNode* pRoot, uint32_t nLow, uint32_t nLength)
{
    g_index.Reset();
    if (pRoot == nullptr || nLength == 0)
        return;
    FlushPending();
    const size_t nBuckets = ((size_t{nLength} - 1) >> SpanIndex::kBucketShift) + 1;
    g_index.bucketBlock = CLargeBlock::Zeroed(nBuckets * sizeof(LabelNode*));
    g_index.buckets = g_index.bucketBlock.As<LabelNode*>();
    g_index.knownBlock = CLargeBlock::Zeroed(((size_t{nLength} + 255) >> 8) * sizeof(uint64_t));
    g_index.known = g_index.knownBlock.As<uint64_t>();
    g_index.pRoot = pRoot;
    g_index.nLow = nLow;
    g_index.nLength = nLength;
    g_labelShortcuts.pKnownTable = pRoot;
    g_labelShortcuts.pKnown = g_index.known;
    g_labelShortcuts.nSpanLow = nLow;
    g_labelShortcuts.nSpanLength = nLength;
    // Code notes at most one reference per word: room for that many spares
    // the list its copies as it grows.
    if (pRoot == g_pending.pRoot)
        g_pending.references.Reserve(std::min<size_t>(nLength / 4 + 1, kMostReserved));
    // Index what the table already holds: its smallest node, then successors.
    LabelNode* p = pRoot;
    while (p->m_pLeft != nullptr)
        p = p->m_pLeft;
    for (; p != nullptr; p = p->m_pNextInOrder)
        g_index.Note(pRoot, p);
}

LabelNode* LabelNode::Find(uint32_t nAddress, LabelNode*& pPrev, LabelNode*& pNext)
{
    if (LabelNode** ppFirst = g_index.Bucket(this, nAddress)) {
        // The bucket's nodes follow each other in the successor chain; the
        // walk ends at the first address above the one sought.
        for (LabelNode* p = *ppFirst; p != nullptr && p->m_nAddress <= nAddress; p = p->m_pNextInOrder) {
            if (p->m_nAddress == nAddress)
                return p;
        }
    }
    // Most branches go a short way forward from the item pass 2 is listing,
    // where the lookup cursor rests: a few steps along the successors find
    // them, or the gap where they belong, without a descent through nodes
    // that are not in the processor's caches.
    if (CursorOn(this) && t_cursor.pFloor->m_nAddress <= nAddress) {
        LabelNode* p = const_cast<LabelNode*>(t_cursor.pFloor); // a node of this table
        for (int i = 0; i < kFindSteps; ++i) {
            if (p->m_nAddress == nAddress)
                return p;
            LabelNode* pAfter = p->m_pNextInOrder;
            if (pAfter == nullptr || pAfter->m_nAddress > nAddress) {
                pPrev = p;
                pNext = pAfter;
                return nullptr;
            }
            p = pAfter;
        }
    }
    pPrev = pNext = nullptr;
    LabelNode* p = this;
    while (p != nullptr) {
        if (nAddress == p->m_nAddress)
            return p;
        if (nAddress < p->m_nAddress) {
            pNext = p;
            p = p->m_pLeft;
        } else {
            pPrev = p;
            p = p->m_pRight;
        }
    }
    return nullptr;
}

namespace {

LabelNode* Skew(LabelNode* t)
{
    if (t->m_pLeft != nullptr && t->m_pLeft->m_nLevel == t->m_nLevel) {
        LabelNode* l = t->m_pLeft;
        t->m_pLeft = l->m_pRight;
        l->m_pRight = t;
        return l;
    }
    return t;
}

LabelNode* Split(LabelNode* t)
{
    if (t->m_pRight != nullptr && t->m_pRight->m_pRight != nullptr && t->m_pRight->m_pRight->m_nLevel == t->m_nLevel) {
        LabelNode* r = t->m_pRight;
        t->m_pRight = r->m_pLeft;
        r->m_pLeft = t;
        ++r->m_nLevel;
        return r;
    }
    return t;
}

// Recursion depth is bounded by the tree's height, about 2 log2 n.
LabelNode* InsertAA(LabelNode* t, LabelNode* pNode)
{
    if (t == nullptr)
        return pNode;
    if (pNode->m_nAddress < t->m_nAddress)
        t->m_pLeft = InsertAA(t->m_pLeft, pNode);
    else
        t->m_pRight = InsertAA(t->m_pRight, pNode);
    return Split(Skew(t));
}

// Builds a balanced subtree of exactly level nLevel from the next nCount
// nodes of the chain of successors at pNext, which it moves past them. As a
// 2-3 tree: a node alone holds two subtrees of the level below, a node with
// a right partner of its own level three. nCount must lie between
// 2^nLevel - 1 and 3^nLevel - 1, which the split keeps true for every part:
// each gets between 2^(nLevel-1) - 1 and 3^(nLevel-1) - 1.
LabelNode* BuildLevel(LabelNode*& pNext, size_t nCount, uint32_t nLevel)
{
    if (nLevel == 0)
        return nullptr;
    uint64_t nMostBelow = 1; // 3^(nLevel-1) - 1, the most a part may hold
    for (uint32_t i = 1; i < nLevel; ++i)
        nMostBelow *= 3;
    --nMostBelow;
    auto take = [&pNext] {
        LabelNode* p = pNext;
        pNext = p->m_pNextInOrder;
        return p;
    };
    if (nCount <= 2 * nMostBelow + 1) {
        const size_t nLeft = (nCount - 1) / 2;
        LabelNode* pLeft = BuildLevel(pNext, nLeft, nLevel - 1);
        LabelNode* pNode = take();
        pNode->m_nLevel = nLevel;
        pNode->m_pLeft = pLeft;
        pNode->m_pRight = BuildLevel(pNext, nCount - 1 - nLeft, nLevel - 1);
        return pNode;
    }
    const size_t nParts = nCount - 2;
    const size_t nFirst = nParts / 3;
    const size_t nSecond = (nParts - nFirst) / 2;
    LabelNode* pFirst = BuildLevel(pNext, nFirst, nLevel - 1);
    LabelNode* pNode = take();
    LabelNode* pSecond = BuildLevel(pNext, nSecond, nLevel - 1);
    LabelNode* pPartner = take();
    pNode->m_nLevel = pPartner->m_nLevel = nLevel;
    pNode->m_pLeft = pFirst;
    pNode->m_pRight = pPartner;
    pPartner->m_pLeft = pSecond;
    pPartner->m_pRight = BuildLevel(pNext, nParts - nFirst - nSecond, nLevel - 1);
    return pNode;
}

// A balanced tree of the nCount nodes of the chain from pFirst; its height
// is at most twice log2 of their number, as the inserts keep it.
LabelNode* BuildBalanced(LabelNode* pFirst, size_t nCount)
{
    uint32_t nLevel = 0;
    for (uint64_t nMost = 0; nMost < nCount; nMost = nMost * 3 + 2)
        ++nLevel;
    return BuildLevel(pFirst, nCount, nLevel);
}

} // namespace

void LabelNode::Insert(LabelNode* pNode, LabelNode* pPrev, LabelNode* pNext)
{
    if (this == g_pending.pRoot)
        ++g_pending.nNodes;
    pNode->m_pNextInOrder = pNext;
    if (pPrev != nullptr)
        pPrev->m_pNextInOrder = pNode;
    g_index.Note(this, pNode);
    ++g_labelShortcuts.nVersion;
    // Only the sentinel's left subtree is balanced, so the root never moves.
    if (pNode->m_nAddress < m_nAddress)
        m_pLeft = InsertAA(m_pLeft, pNode);
    else
        m_pRight = InsertAA(m_pRight, pNode);
}

const char* LabelNode::NoteReferenceInTree(uint32_t nFrom, int nKind, uint32_t nTarget)
{
    if (g_nPass != 2 && this == g_pending.pRoot) {
        // The lookup asked next flushes the list, which may make nodes.
        ++g_labelShortcuts.nVersion;
        g_pending.references.Add(nTarget, nFrom);
        return nullptr;
    }
    FlushPending();
    if (g_nPass == 2) {
        LabelNode* pPrev;
        LabelNode* pNext;
        LabelNode* pNode = Find(nTarget, pPrev, pNext);
        if (pNode == nullptr) {
            if (t_bShared)
                t_bMissed = true;
            else
                Insert(new LabelNode(nFrom, nKind, nTarget), pPrev, pNext);
            return nullptr;
        }
        return pNode->m_strName.empty() ? nullptr : pNode->m_strName.c_str();
    }
    Collect(nFrom, nTarget);
    return nullptr;
}

void LabelNode::Collect(uint32_t nFrom, uint32_t nTarget)
{
    LabelNode* pPrev;
    LabelNode* pNext;
    LabelNode* pNode = Find(nTarget, pPrev, pNext);
    if (pNode == nullptr) {
        pNode = new LabelNode(nFrom, 1, nTarget);
        Insert(pNode, pPrev, pNext);
    } else {
        pNode->AppendReference(nFrom);
    }
    // The next target of a sorted batch is found from here.
    if (m_nLevel == kSentinelLevel)
        t_cursor = {this, pNode, g_nTableSerial};
}

void LabelNode::AppendReference(uint32_t nFrom)
{
    if (m_pRefs == nullptr)
        m_pRefs = m_pRefsTail = new RefNode(nFrom);
    else
        m_pRefsTail = m_pRefsTail->Append(1, nFrom);
}

void LabelNode::SetName(uint32_t nAddress, const std::string& strName)
{
    FlushPending();
    LabelNode* pPrev;
    LabelNode* pNext;
    LabelNode* pNode = Find(nAddress, pPrev, pNext);
    if (pNode == nullptr) {
        Insert(new LabelNode(nAddress, strName), pPrev, pNext);
    } else if (pNode->m_strName.empty() && !strName.empty()) {
        pNode->m_strName = strName;
        g_index.Note(this, pNode); // no longer a label without a name
    }
}

RefNode* LabelNode::LookupInTree(const LabelNode* pRoot, uint32_t nAddress, std::string& strName)
{
    if (pRoot == nullptr)
        return nullptr;
    FlushPending();
    // Only the sentinel's chain of successors spans the whole table, so only
    // a lookup on the sentinel may walk it.
    const bool bSentinel = pRoot->m_nAddress == 0xFFFFFFFFu;
    const LabelNode* pFloor = nullptr;
    bool bPlaced = false;
    if (bSentinel && CursorOn(pRoot) && t_cursor.pFloor->m_nAddress <= nAddress) {
        pFloor = t_cursor.pFloor;
        for (int i = 0; i < kCursorSteps && !bPlaced; ++i) {
            const LabelNode* pNext = pFloor->m_pNextInOrder;
            if (pNext == nullptr || pNext->m_nAddress > nAddress)
                bPlaced = true;
            else
                pFloor = pNext;
        }
    }
    if (!bPlaced) {
        pFloor = nullptr;
        for (const LabelNode* p = pRoot; p != nullptr;) {
            if (nAddress < p->m_nAddress) {
                p = p->m_pLeft;
            } else {
                pFloor = p;
                if (nAddress == p->m_nAddress)
                    break;
                p = p->m_pRight;
            }
        }
    }
    if (bSentinel) {
        t_cursor = pFloor != nullptr ? LookupCursor{pRoot, pFloor, g_nTableSerial} : LookupCursor{};
        // Up to the next label, lookups need not reach the nodes.
        t_labelGap = LabelGap{};
        if (pFloor != nullptr && pFloor->m_pNextInOrder != nullptr)
            t_labelGap = {pRoot, g_labelShortcuts.nVersion, pFloor->m_nAddress, pFloor->m_pNextInOrder->m_nAddress};
    }
    if (pFloor == nullptr || pFloor->m_nAddress != nAddress)
        return nullptr;
    strName = pFloor->m_strName.c_str();
    return pFloor->m_pRefs;
}

bool LabelNode::HasPending()
{
    return !g_pending.references.Empty();
}

void LabelNode::PutPending()
{
    CPendingReferences& pending = g_pending.references;
    LabelNode* pRoot = g_pending.pRoot;
    const size_t nCount = pending.Count();
    if (nCount < kSweepMinimum || nCount * kSweepShare < g_pending.nNodes) {
        // In address order, each descent mostly follows the path of the one
        // before, and a known target is often a few successors ahead.
        pending.SortByTarget();
        for (size_t i = 0; i < nCount; ++i)
            pRoot->Collect(pending.Entries()[i].nFrom, pending.Entries()[i].nTarget);
        pending.Clear();
        return;
    }
    pending.SortByTarget();
    pRoot->Sweep(pending.Entries(), nCount);
    // A batch this large is pass 1's; whatever follows is small.
    pending.Release();
}

void LabelNode::Sweep(const PendingReference* pEntries, size_t nCount)
{
    // The old nodes come from the chain of successors in ascending order; the
    // new ones are made and linked in between as the sorted references reach
    // their targets, one after the other in the pool.
    LabelNode* pOld = this;
    while (pOld->m_pLeft != nullptr)
        pOld = pOld->m_pLeft;
    LabelNode* pFirst = nullptr; // the smallest node so far
    LabelNode* pLast = nullptr;  // the last node linked so far
    auto link = [&](LabelNode* p) {
        if (pLast != nullptr)
            pLast->m_pNextInOrder = p;
        else
            pFirst = p;
        pLast = p;
    };
    size_t nMade = 0;
    for (size_t i = 0; i < nCount;) {
        const uint32_t nTarget = pEntries[i].nTarget;
        while (pOld->m_nAddress < nTarget) { // the sentinel ends every walk
            link(pOld);
            pOld = pOld->m_pNextInOrder;
        }
        LabelNode* pNode = pOld;
        if (pOld->m_nAddress != nTarget) {
            pNode = new LabelNode(pEntries[i].nFrom, 1, nTarget);
            link(pNode);
            ++nMade;
            ++i;
            g_index.Note(this, pNode);
        }
        for (; i < nCount && pEntries[i].nTarget == nTarget; ++i)
            pNode->AppendReference(pEntries[i].nFrom);
    }
    if (nMade == 0)
        return;
    ++g_labelShortcuts.nVersion;
    link(pOld);
    g_pending.nNodes += nMade;
    // Everything but the sentinel, which is the largest and stays the root.
    m_pLeft = BuildBalanced(pFirst, g_pending.nNodes - 1);
}

void LabelNode::ShareReadOnly(bool bShared)
{
    t_bShared = bShared;
    t_bMissed = false;
}

bool LabelNode::MissedTarget()
{
    return t_bMissed;
}
