// Set bits over a large range, found next to a position in a few steps however far away they lie.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace analysis {

// A bit per position, with a bit per 64 of them over it: the next or the
// previous set bit is found in a few steps however far it lies. The library
// matcher keeps where its accepted bodies start in one: every candidate asks
// for its neighbours, over a span of millions of words.
class CBitIndex {
public:
    static constexpr size_t npos = static_cast<size_t>(-1);
    void Resize(size_t nBits)
    {
        m_bits.assign((nBits + 63) / 64, 0);
        m_summary.assign((m_bits.size() + 63) / 64, 0);
    }
    bool Test(size_t i) const { return (m_bits[i / 64] & (uint64_t{1} << (i % 64))) != 0; }
    void Set(size_t i)
    {
        m_bits[i / 64] |= uint64_t{1} << (i % 64);
        m_summary[i / 4096] |= uint64_t{1} << (i / 64 % 64);
    }
    // The first set bit in [i, nEnd), or nEnd.
    size_t Next(size_t i, size_t nEnd) const
    {
        const size_t nLimit = std::min(nEnd, 64 * m_bits.size());
        if (i >= nLimit)
            return nEnd;
        size_t w = i / 64;
        uint64_t nBits = m_bits[w] & (~uint64_t{0} << (i % 64));
        while (nBits == 0) {
            // The next word with a bit, by the summary.
            ++w;
            size_t s = w / 64;
            if (64 * w >= nLimit)
                return nEnd;
            uint64_t nSummary = m_summary[s] & (~uint64_t{0} << (w % 64));
            while (nSummary == 0) {
                if (4096 * ++s >= nLimit)
                    return nEnd;
                nSummary = m_summary[s];
            }
            w = 64 * s + static_cast<size_t>(std::countr_zero(nSummary));
            if (64 * w >= nLimit)
                return nEnd;
            nBits = m_bits[w];
        }
        const size_t n = 64 * w + static_cast<size_t>(std::countr_zero(nBits));
        return n < nLimit ? n : nEnd;
    }
    // The last set bit in [nBegin, i], or npos.
    size_t Previous(size_t i, size_t nBegin) const
    {
        if (i < nBegin || i / 64 >= m_bits.size())
            return npos;
        size_t w = i / 64;
        uint64_t nBits = m_bits[w] & (~uint64_t{0} >> (63 - i % 64));
        while (nBits == 0) {
            if (64 * w <= nBegin)
                return npos;
            --w;
            size_t s = w / 64;
            uint64_t nSummary = m_summary[s] & (~uint64_t{0} >> (63 - w % 64));
            while (nSummary == 0) {
                if (4096 * s <= nBegin)
                    return npos;
                nSummary = m_summary[--s];
            }
            w = 64 * s + 63 - static_cast<size_t>(std::countl_zero(nSummary));
            nBits = m_bits[w];
        }
        const size_t n = 64 * w + 63 - static_cast<size_t>(std::countl_zero(nBits));
        return n >= nBegin ? n : npos;
    }

private:
    std::vector<uint64_t> m_bits;
    std::vector<uint64_t> m_summary;
};

} // namespace analysis
