// Label table: gathered in pass 1, sorted and frozen once, read by cursors in pass 2.
#include "labels/LabelTable.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

namespace {

constexpr uint32_t kSentinel = 0xFFFFFFFFu;
// What a table that is not frozen yet answers: only its sentinel.
const LabelNode g_emptyTable[1] = {{kSentinel, nullptr, nullptr}};
// The most pending references room is made for in advance (512 MiB of
// address space); beyond, the list grows by copying.
constexpr size_t kMostReserved = size_t{64} << 20;

} // namespace

RefNode* RefNode::Append(int /*nKind*/, uint32_t nFrom, RefNode& entry)
{
    // A list being built is the builder's to change: only what reads the
    // frozen table holds its entries as const.
    RefNode* pTail = this;
    while (pTail->m_pNext != nullptr)
        pTail = const_cast<RefNode*>(pTail->m_pNext);
    entry = {nFrom, nullptr};
    pTail->m_pNext = &entry;
    return &entry;
}

CLabelTable::CLabelTable(uint32_t nSpanLow, uint32_t nSpanLength)
    : m_nSpanLow(nSpanLow), m_nSpanLength(0), m_nIndexLength(nSpanLength)
{
    // The span's addresses must not wrap past FFFFFFFF: the index relies on
    // addresses growing with offsets.
    m_nIndexLength = static_cast<uint32_t>(std::min<uint64_t>(nSpanLength, uint64_t{kSentinel} - nSpanLow));
    // Code notes at most one reference per word: room for that many spares
    // the list its copies as it grows.
    if (m_nIndexLength != 0)
        m_references.Reserve(std::min<size_t>(m_nIndexLength / 4 + 2, kMostReserved));
    // The sentinel: the largest address, which ends every search, with one
    // referrer of its own address.
    m_references.Add(kSentinel, kSentinel);
    m_pNodes = const_cast<LabelNode*>(g_emptyTable);
    m_nNodes = 1;
}

void CLabelTable::SetName(uint32_t nAddress, const std::string& strName)
{
    if (!m_bFrozen)
        m_names.push_back({nAddress, strName});
}

void CLabelTable::InsertNames(size_t nMark, std::vector<NameNote> names)
{
    if (!m_bFrozen)
        m_names.insert(m_names.begin() + static_cast<std::ptrdiff_t>(std::min(nMark, m_names.size())),
                       std::make_move_iterator(names.begin()), std::make_move_iterator(names.end()));
}

void CLabelTable::Append(CLabelNotes& notes)
{
    if (m_bFrozen)
        return;
    m_references.AddRange(notes.references.data(), notes.references.size());
    m_names.insert(m_names.end(), std::make_move_iterator(notes.names.begin()),
                   std::make_move_iterator(notes.names.end()));
}

void CLabelTable::Freeze()
{
    if (m_bFrozen)
        return;
    m_bFrozen = true;
    // Both lists in address order; the notes of one address keep the order
    // they were made in, which is the order of the referrers and decides
    // which name wins. Fresh memory is dear (each page zeroed, and on a
    // virtual machine first backed by the host), so the references are
    // sorted into the end of the referrers' own block and the labels are
    // built where the references were noted. A referrer is at least as large
    // as a reference and the block is filled from its start: referrer r ends
    // before sorted reference r + 1 begins, so each is read before it is
    // overwritten.
    static_assert(sizeof(RefNode) >= sizeof(PendingReference));
    const size_t nRefs = m_references.Count();
    m_refBlock = CLargeBlock::Scratch(std::max<size_t>(nRefs, 1) * sizeof(RefNode));
    RefNode* pRefNodes = m_refBlock.As<RefNode>();
    PendingReference* pRefs =
        reinterpret_cast<PendingReference*>(m_refBlock.As<std::byte>() + m_refBlock.Bytes()) - nRefs;
    m_references.SortByTargetInto(pRefs);
    // The names are not moved about: their indices are sorted, each keyed by
    // address and index, which is unique, so that any sort keeps the order
    // they were given in.
    std::vector<uint64_t> order(m_names.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = (uint64_t{m_names[i].nAddress} << 32) | i;
    std::sort(order.begin(), order.end());
    auto name = [&](size_t n) -> const NameNote& { return m_names[order[n] & 0xFFFFFFFFu]; };
    const size_t nNames = order.size();

    // The smallest address of the references from r on and the names from n on.
    auto nextAddress = [&](size_t r, size_t n) {
        return std::min(r < nRefs ? pRefs[r].nTarget : kSentinel, n < nNames ? name(n).nAddress : kSentinel);
    };
    // The labels: every address with a reference or a name. The names'
    // text goes into one string first, so that pointers into it stay.
    size_t nNodes = 0;
    size_t nNameBytes = 0;
    for (size_t r = 0, n = 0; r < nRefs || n < nNames; ++nNodes) {
        const uint32_t nAddress = nextAddress(r, n);
        while (r < nRefs && pRefs[r].nTarget == nAddress)
            ++r;
        bool bNamed = false;
        for (; n < nNames && name(n).nAddress == nAddress; ++n) {
            if (!bNamed && !name(n).strName.empty()) {
                nNameBytes += name(n).strName.size() + 1;
                bNamed = true;
            }
        }
    }
    m_strNames.reserve(nNameBytes);
    m_nodeBlock = m_references.TakeBlock();
    if (m_nodeBlock.Bytes() < nNodes * sizeof(LabelNode))
        m_nodeBlock = CLargeBlock::Scratch(nNodes * sizeof(LabelNode));
    LabelNode* pNodes = m_nodeBlock.As<LabelNode>();
    size_t nNode = 0;
    for (size_t r = 0, n = 0; r < nRefs || n < nNames; ++nNode) {
        const uint32_t nAddress = nextAddress(r, n);
        LabelNode& node = pNodes[nNode];
        node.m_nAddress = nAddress;
        node.m_pRefs = nullptr;
        node.m_pszName = nullptr;
        if (r < nRefs && pRefs[r].nTarget == nAddress) {
            // The referrers in the order noted, each entry next to the one before.
            RefNode* pTail = &pRefNodes[r];
            *pTail = {pRefs[r].nFrom, nullptr};
            node.m_pRefs = pTail;
            for (++r; r < nRefs && pRefs[r].nTarget == nAddress; ++r)
                pTail = pTail->Append(1, pRefs[r].nFrom, pRefNodes[r]);
        }
        for (; n < nNames && name(n).nAddress == nAddress; ++n) {
            if (node.m_pszName == nullptr && !name(n).strName.empty()) {
                // Room for every name was reserved: the text never moves.
                node.m_pszName = m_strNames.data() + m_strNames.size();
                m_strNames += name(n).strName;
                m_strNames += '\0';
            }
        }
    }
    m_pNodes = pNodes;
    m_nNodes = nNodes;
    std::vector<NameNote>().swap(m_names);
    BuildIndex();
}

void CLabelTable::BuildIndex()
{
    if (m_nIndexLength == 0)
        return;
    const size_t nBuckets = ((size_t{m_nIndexLength} - 1) >> kBucketShift) + 1;
    m_bucketBlock = CLargeBlock::Scratch(nBuckets * sizeof(uint32_t));
    m_unnamedBlock = CLargeBlock::Zeroed(((size_t{m_nIndexLength} + 255) >> 8) * sizeof(uint64_t));
    uint32_t* pBuckets = m_bucketBlock.As<uint32_t>();
    uint64_t* pUnnamed = m_unnamedBlock.As<uint64_t>();
    // One sweep: each bucket starts at the first label at or above its
    // first address; the sentinel catches every bucket above the last label.
    size_t i = 0;
    for (size_t b = 0; b < nBuckets; ++b) {
        const uint32_t nStart = m_nSpanLow + static_cast<uint32_t>(b << kBucketShift);
        while (m_pNodes[i].m_nAddress < nStart)
            ++i;
        pBuckets[b] = static_cast<uint32_t>(i);
    }
    // m_nIndexLength keeps the span below the sentinel, so the sentinel ends this sweep.
    const uint64_t nSpanEnd = uint64_t{m_nSpanLow} + m_nIndexLength;
    while (m_pNodes[i].m_nAddress < nSpanEnd)
        ++i;
    m_nInSpan = pBuckets[0];
    m_nAboveSpan = i;
    for (size_t k = 0; k < m_nNodes; ++k) {
        const LabelNode& node = m_pNodes[k];
        const uint32_t nOffset = node.m_nAddress - m_nSpanLow;
        if (nOffset < m_nIndexLength && (nOffset & 3) == 0 && node.m_pszName == nullptr)
            pUnnamed[nOffset >> 8] |= uint64_t{1} << ((nOffset >> 2) & 63);
    }
    m_pBuckets = pBuckets;
    m_pUnnamed = pUnnamed;
    m_nSpanLength = m_nIndexLength;
}

const LabelNode* CLabelTable::SearchFrom(uint32_t nAddress) const
{
    // Pointer values and far targets outside the span are looked up often in
    // pass 2; a search over every label would miss the caches at each step.
    // Below the span the answer is at most the span's first label, above it
    // among the labels behind the span (the sentinel last).
    const LabelNode* pFirst = m_pNodes;
    const LabelNode* pLast = m_pNodes + m_nNodes;
    if (m_nSpanLength != 0) {
        if (nAddress < m_nSpanLow)
            pLast = m_pNodes + m_nInSpan;
        else
            pFirst = m_pNodes + m_nAboveSpan;
    }
    return std::lower_bound(pFirst, pLast, nAddress,
                            [](const LabelNode& node, uint32_t n) { return node.m_nAddress < n; });
}

const char* CLabelCursor::NoteInTable(uint32_t nFrom, uint32_t nTarget)
{
    if (m_pTable != nullptr) {
        if (const LabelNode* pNode = m_pTable->Find(nTarget))
            return pNode->m_pszName;
    }
    // A target pass 1 did not note: a label of this cursor, which keeps its
    // first referrer and no name.
    if (m_late.emplace(nTarget, LateLabel{{nFrom, nullptr}}).second) {
        // It may lie in the gap.
        m_nGapLow = 0;
        m_nGapHigh = 1;
    }
    return nullptr;
}

const RefNode* CLabelCursor::Lookup(uint32_t nAddress, std::string& strName)
{
    const Found found = Find(nAddress);
    if (found.bLabel)
        strName = found.pszName != nullptr ? found.pszName : "";
    return found.pRefs;
}

CLabelCursor::Found CLabelCursor::Find(uint32_t nAddress)
{
    Found found;
    const LabelNode* pNext = m_pTable != nullptr ? m_pTable->LowerBound(nAddress) : g_emptyTable;
    const LabelNode* pFound = pNext->m_nAddress == nAddress ? pNext : nullptr;
    // The gap around nAddress: from the label at or below it to the next
    // one above it (none when no label lies below).
    bool bLow = false;
    uint32_t nLow = 0;
    uint32_t nHigh = kSentinel;
    if (pFound != nullptr) {
        bLow = true;
        nLow = nAddress;
        if (nAddress != kSentinel)
            nHigh = pFound[1].m_nAddress;
    } else {
        nHigh = pNext->m_nAddress;
        if (m_pTable != nullptr && pNext != m_pTable->Nodes()) {
            bLow = true;
            nLow = pNext[-1].m_nAddress;
        }
    }
    if (!m_late.empty()) {
        auto it = m_late.lower_bound(nAddress);
        if (it != m_late.end() && it->first == nAddress) {
            // Not in the table, or it would not be late.
            found = {&it->second.ref, nullptr, true};
            bLow = true;
            nLow = nAddress;
            ++it;
        }
        if (it != m_late.end())
            nHigh = std::min(nHigh, it->first);
        auto below = m_late.lower_bound(nAddress);
        if (below != m_late.begin()) {
            --below;
            if (!bLow || below->first > nLow)
                nLow = below->first;
            bLow = true;
        }
    }
    m_nGapLow = 0;
    m_nGapHigh = 1;
    if (bLow && nLow < nHigh) {
        m_nGapLow = nLow;
        m_nGapHigh = nHigh;
    }
    if (pFound != nullptr)
        found = {pFound->m_pRefs, pFound->m_pszName, true};
    return found;
}
