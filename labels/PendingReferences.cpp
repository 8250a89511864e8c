// Pending references: a growable array and a stable radix sort by target.
#include "labels/PendingReferences.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace {

constexpr unsigned kDigitBits = 11;
constexpr size_t kDigits = size_t{1} << kDigitBits;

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

CPendingReferences::~CPendingReferences()
{
    std::free(m_pEntries);
}

void CPendingReferences::Grow()
{
    // realloc: a large array grows by remapping its pages, not by copying them.
    const size_t nCapacity = m_nCapacity == 0 ? 4096 : m_nCapacity * 2;
    void* p = std::realloc(m_pEntries, nCapacity * sizeof(PendingReference));
    if (p == nullptr)
        throw std::bad_alloc();
    m_pEntries = static_cast<PendingReference*>(p);
    m_nCapacity = nCapacity;
}

void CPendingReferences::SortByTarget()
{
    if (m_nCount < 2)
        return;
    auto* pSpare = static_cast<PendingReference*>(std::malloc(m_nCount * sizeof(PendingReference)));
    if (pSpare == nullptr)
        throw std::bad_alloc();
    PendingReference* pIn = m_pEntries;
    PendingReference* pOut = pSpare;
    for (unsigned nShift = 0; nShift < 32; nShift += kDigitBits) {
        if (SortDigit(pIn, pOut, m_nCount, nShift))
            std::swap(pIn, pOut);
    }
    if (pIn != m_pEntries)
        std::memcpy(m_pEntries, pIn, m_nCount * sizeof(PendingReference));
    std::free(pSpare);
}

void CPendingReferences::Clear()
{
    std::free(m_pEntries);
    m_pEntries = nullptr;
    m_nCount = m_nCapacity = 0;
}
