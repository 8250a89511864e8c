// Pending references: a growable array and a stable radix sort by target.
#include "labels/PendingReferences.h"

#include "platform/LargeBlock.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace {

constexpr size_t kFirstCapacity = 4096;
constexpr unsigned kDigitBits = 11;
constexpr size_t kDigits = size_t{1} << kDigitBits;
constexpr size_t kSmallList = 4096;

// One counting pass over a digit of the target: stable, so the digits below,
// sorted by the passes before, stay in order within each value of this one.
// Returns false, moving nothing, when every entry has the same digit.
bool SortDigit(const PendingReference* pFrom, PendingReference* pTo, size_t nCount, unsigned nShift)
{
    size_t counts[kDigits] = {};
    for (size_t i = 0; i < nCount; ++i)
        ++counts[(pFrom[i].nTarget >> nShift) & (kDigits - 1)];
    size_t nAt = 0;
    for (size_t& n : counts) {
        if (n == nCount)
            return false;
        const size_t nHere = n;
        n = nAt;
        nAt += nHere;
    }
    for (size_t i = 0; i < nCount; ++i)
        pTo[counts[(pFrom[i].nTarget >> nShift) & (kDigits - 1)]++] = pFrom[i];
    return true;
}

} // namespace

void CPendingReferences::Grow()
{
    // Large blocks: the list of an 8 MiB image would otherwise cost a page
    // fault per 4 KiB, dearer than the copy when it doubles. A small start,
    // so that a small image's few notes do not take a huge page.
    const size_t nCapacity = m_nCapacity == 0 ? kFirstCapacity : m_nCapacity * 2;
    MoveTo(CLargeBlock::Scratch(nCapacity * sizeof(PendingReference)), nCapacity);
}

void CPendingReferences::AddRange(const PendingReference* pEntries, size_t nCount)
{
    if (nCount == 0)
        return;
    while (m_nCapacity - m_nCount < nCount)
        Grow();
    std::memcpy(m_pEntries + m_nCount, pEntries, nCount * sizeof(PendingReference));
    m_nCount += nCount;
}

void CPendingReferences::SortByTargetInto(PendingReference* pOut)
{
    // A radix pass clears and walks 2048 counters: for a small list, a
    // merge sort costs less.
    if (m_nCount < kSmallList) {
        std::stable_sort(m_pEntries, m_pEntries + m_nCount,
                         [](const PendingReference& a, const PendingReference& b) { return a.nTarget < b.nTarget; });
        std::copy(m_pEntries, m_pEntries + m_nCount, pOut);
        return;
    }
    PendingReference* pIn = m_pEntries;
    PendingReference* pSpare = pOut;
    for (unsigned nShift = 0; nShift < 32; nShift += kDigitBits) {
        if (SortDigit(pIn, pSpare, m_nCount, nShift))
            std::swap(pIn, pSpare);
    }
    if (pIn != pOut)
        std::memcpy(pOut, pIn, m_nCount * sizeof(PendingReference));
}

CLargeBlock CPendingReferences::TakeBlock()
{
    CLargeBlock block = std::move(m_block);
    m_pEntries = nullptr;
    m_nCount = m_nCapacity = 0;
    return block;
}

void CPendingReferences::MoveTo(CLargeBlock block, size_t nCapacity)
{
    if (m_nCount != 0)
        std::memcpy(block.As<PendingReference>(), m_pEntries, m_nCount * sizeof(PendingReference));
    m_block = std::move(block);
    m_pEntries = m_block.As<PendingReference>();
    m_nCapacity = nCapacity;
}

void CPendingReferences::Reserve(size_t nCount)
{
    if (nCount <= m_nCapacity)
        return;
    CLargeBlock block;
    try {
        block = CLargeBlock::Scratch(nCount * sizeof(PendingReference));
    } catch (const std::bad_alloc&) {
        return; // the list grows as it fills instead
    }
    MoveTo(std::move(block), nCount);
}
