// Pending references: a growable array and a stable radix sort by target.
#include "labels/PendingReferences.h"

#include "platform/LargeBlock.h"
#include "platform/TwoThreads.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <utility>

namespace {

constexpr size_t kFirstCapacity = 4096;
constexpr unsigned kDigitBits = 11;
constexpr size_t kDigits = size_t{1} << kDigitBits;
constexpr size_t kSmallList = 4096;

// Entries from which each counting pass is shared with a second thread: below,
// starting the threads costs more than half a pass saves.
constexpr size_t kTwoThreadEntries = size_t{1} << 17;

size_t Digit(const PendingReference& r, unsigned nShift)
{
    return (r.nTarget >> nShift) & (kDigits - 1);
}

// One counting pass over a digit of the target: stable, so the digits below,
// sorted by the passes before, stay in order within each value of this one.
// Returns false, moving nothing, when every entry has the same digit. With
// bTwo each half of the entries is counted and moved on a thread of its own,
// the first half's entries of each digit placed before the second's, as one
// thread would place them.
bool SortDigit(const PendingReference* pFrom, PendingReference* pTo, size_t nCount, unsigned nShift, bool bTwo)
{
    const size_t nHalf = bTwo ? nCount / 2 : nCount;
    std::array<size_t, kDigits> counts0{}, counts1{};
    auto count = [&](size_t nFirst, size_t nEnd, std::array<size_t, kDigits>& counts) {
        for (size_t i = nFirst; i < nEnd; ++i)
            ++counts[Digit(pFrom[i], nShift)];
    };
    // The passes move no memory of their own: nothing in them throws.
    RunOnTwoThreads(
        bTwo, [&] { count(0, nHalf, counts0); }, [&] { count(nHalf, nCount, counts1); }, [] {});
    size_t nAt = 0;
    for (size_t d = 0; d < kDigits; ++d) {
        if (counts0[d] + counts1[d] == nCount)
            return false;
        const size_t n0 = counts0[d], n1 = counts1[d];
        counts0[d] = nAt;
        counts1[d] = nAt + n0;
        nAt += n0 + n1;
    }
    auto move = [&](size_t nFirst, size_t nEnd, std::array<size_t, kDigits>& places) {
        for (size_t i = nFirst; i < nEnd; ++i)
            pTo[places[Digit(pFrom[i], nShift)]++] = pFrom[i];
    };
    RunOnTwoThreads(
        bTwo, [&] { move(0, nHalf, counts0); }, [&] { move(nHalf, nCount, counts1); }, [] {});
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
    const bool bTwo = m_nCount >= kTwoThreadEntries && scheduler::Threads() >= 2;
    for (unsigned nShift = 0; nShift < 32; nShift += kDigitBits) {
        if (SortDigit(pIn, pSpare, m_nCount, nShift, bTwo))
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
