// Label table: a sentinel root over a balanced search tree, reference lists with tails.
#include "labels/LabelTable.h"

#include "labels/NodePool.h"
#include "platform/LargeBlock.h"

#include <vector>

extern int g_nPass;

namespace {

CNodePool<sizeof(LabelNode)> g_labelPool;
CNodePool<sizeof(RefNode)> g_refPool;

// Where the last Lookup on a table's root ended: the node with the largest
// address not above the one asked for. Pass 2 asks for every item's address
// in ascending order, and labels are sparser than items, so the next answer
// is almost always this node or the one after it.
struct LookupCursor {
    const LabelNode* pRoot = nullptr;
    const LabelNode* pFloor = nullptr;
};
LookupCursor g_cursor;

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
    LabelNode** buckets = nullptr; // a large block: zeroed, and few page faults
    size_t nBytes = 0;

    LabelNode** Bucket(const LabelNode* pTable, uint32_t nAddress)
    {
        const uint32_t nOffset = nAddress - nLow;
        if (pTable != pRoot || nOffset >= nLength)
            return nullptr;
        return &buckets[nOffset >> kBucketShift];
    }
    void Reset()
    {
        FreeLargeBlock(buckets, nBytes);
        *this = SpanIndex{};
    }
    static constexpr unsigned kBucketShift = 6;
};
SpanIndex g_index;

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

LabelNode::~LabelNode()
{
    if (g_cursor.pRoot == this)
        g_cursor = {};
    if (g_index.pRoot == this)
        g_index.Reset();
    delete m_pRefs;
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
    return new LabelNode(0xFFFFFFFFu, 1, 0xFFFFFFFFu);
}

void LabelNode::IndexSpan(LabelNode* pRoot, uint32_t nLow, uint32_t nLength)
{
    g_index.Reset();
    if (pRoot == nullptr || nLength == 0)
        return;
    const size_t nBuckets = ((size_t{nLength} - 1) >> SpanIndex::kBucketShift) + 1;
    g_index.nBytes = nBuckets * sizeof(LabelNode*);
    g_index.buckets = static_cast<LabelNode**>(AllocateLargeBlock(g_index.nBytes));
    g_index.pRoot = pRoot;
    g_index.nLow = nLow;
    g_index.nLength = nLength;
    // Index what the table already holds: its smallest node, then successors.
    LabelNode* p = pRoot;
    while (p->m_pLeft != nullptr)
        p = p->m_pLeft;
    for (; p != nullptr; p = p->m_pNextInOrder) {
        LabelNode** ppFirst = g_index.Bucket(pRoot, p->m_nAddress);
        if (ppFirst != nullptr && *ppFirst == nullptr)
            *ppFirst = p;
    }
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
    if (g_cursor.pRoot == this && g_cursor.pFloor->m_nAddress <= nAddress) {
        LabelNode* p = const_cast<LabelNode*>(g_cursor.pFloor); // a node of this table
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

} // namespace

void LabelNode::Insert(LabelNode* pNode, LabelNode* pPrev, LabelNode* pNext)
{
    pNode->m_pNextInOrder = pNext;
    if (pPrev != nullptr)
        pPrev->m_pNextInOrder = pNode;
    if (LabelNode** ppFirst = g_index.Bucket(this, pNode->m_nAddress)) {
        if (*ppFirst == nullptr || (*ppFirst)->m_nAddress > pNode->m_nAddress)
            *ppFirst = pNode;
    }
    // Only the sentinel's left subtree is balanced, so the root never moves.
    if (pNode->m_nAddress < m_nAddress)
        m_pLeft = InsertAA(m_pLeft, pNode);
    else
        m_pRight = InsertAA(m_pRight, pNode);
}

const char* LabelNode::NoteReference(uint32_t nFrom, int nKind, uint32_t nTarget)
{
    LabelNode* pPrev;
    LabelNode* pNext;
    LabelNode* pNode = Find(nTarget, pPrev, pNext);
    if (pNode == nullptr) {
        Insert(new LabelNode(nFrom, nKind, nTarget), pPrev, pNext);
        return nullptr;
    }
    if (g_nPass == 2)
        return pNode->m_strName.empty() ? nullptr : pNode->m_strName.c_str();
    if (pNode->m_pRefs == nullptr)
        pNode->m_pRefs = pNode->m_pRefsTail = new RefNode(nFrom);
    else
        pNode->m_pRefsTail = pNode->m_pRefsTail->Append(nKind, nFrom);
    return nullptr;
}

void LabelNode::SetName(uint32_t nAddress, const std::string& strName)
{
    LabelNode* pPrev;
    LabelNode* pNext;
    LabelNode* pNode = Find(nAddress, pPrev, pNext);
    if (pNode == nullptr)
        Insert(new LabelNode(nAddress, strName), pPrev, pNext);
    else if (pNode->m_strName.empty())
        pNode->m_strName = strName;
}

RefNode* LabelNode::Lookup(const LabelNode* pRoot, uint32_t nAddress, std::string& strName)
{
    if (pRoot == nullptr)
        return nullptr;
    // Only the sentinel's chain of successors spans the whole table, so only
    // a lookup on the sentinel may walk it.
    const bool bSentinel = pRoot->m_nAddress == 0xFFFFFFFFu;
    const LabelNode* pFloor = nullptr;
    bool bPlaced = false;
    if (bSentinel && g_cursor.pRoot == pRoot && g_cursor.pFloor->m_nAddress <= nAddress) {
        pFloor = g_cursor.pFloor;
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
    if (bSentinel)
        g_cursor = pFloor != nullptr ? LookupCursor{pRoot, pFloor} : LookupCursor{};
    if (pFloor == nullptr || pFloor->m_nAddress != nAddress)
        return nullptr;
    strName = pFloor->m_strName;
    return pFloor->m_pRefs;
}
