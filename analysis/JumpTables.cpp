// Jump tables: found backward from a jr (the lw, the addu of address and scaled index, the
// sltiu bound), or traced forward by the register tracker; kept where no code overlaps them.
#include "analysis/Analyser.h"

#include <algorithm>

namespace analysis {

namespace {

// Longest jump table taken: a bound check's immediate is at most 16 bits.
constexpr uint32_t kMaxTable = 0x10000;
// How far back from a jr the table's address and bound are looked for.
constexpr uint32_t kTableWindow = 32;

} // namespace

// The jr at word i, in the function that starts at nStart: a table when
// its register comes from lw (base from addu of a lui/addiu address and an sll index).
std::optional<JumpTable> CAnalyser::FindTable(uint32_t nJr, uint32_t nStart, uint32_t nNext)
{
    const uint32_t nLow = nJr - std::min(nJr - nStart, kTableWindow);
    // The instruction before k that writes register r, within the window.
    auto writer = [&](uint32_t k, uint32_t r) -> std::optional<uint32_t> {
        while (k > nLow) {
            --k;
            if (!Valid(k))
                return std::nullopt;
            if (DestReg(Word(k)) == r)
                return k;
        }
        return std::nullopt;
    };
    const uint32_t wJr = Word(nJr);
    const std::optional<uint32_t> nLoad = writer(nJr, Rs(wJr));
    if (!nLoad || !IsLw(Word(*nLoad)))
        return std::nullopt;
    const uint32_t wLoad = Word(*nLoad);
    const std::optional<uint32_t> nSum = writer(*nLoad, Rs(wLoad));
    if (!nSum || !IsAddu(Word(*nSum)))
        return std::nullopt;
    const uint32_t wSum = Word(*nSum);
    bool bHaveAddress = false, bHaveIndex = false;
    uint32_t nAddress = SImm(wLoad), nIndexReg = 0, nShift = 0;
    for (uint32_t r : {Rs(wSum), Rt(wSum)}) {
        const std::optional<uint32_t> k = writer(*nSum, r);
        if (!k)
            return std::nullopt;
        const uint32_t w = Word(*k);
        if (IsLui(w) && !bHaveAddress) {
            nAddress += Imm(w) << 16;
            bHaveAddress = true;
        } else if (IsAddiu(w) && !bHaveAddress) {
            const std::optional<uint32_t> kHi = writer(*k, Rs(w));
            if (!kHi || !IsLui(Word(*kHi)))
                return std::nullopt;
            nAddress += (Imm(Word(*kHi)) << 16) + SImm(w);
            bHaveAddress = true;
        } else if (IsSll(w) && Rd(w) != 0 && ((w >> 6) & 31) == 2 && !bHaveIndex) {
            nIndexReg = Rt(w);
            nShift = *k;
            bHaveIndex = true;
        } else {
            return std::nullopt;
        }
    }
    if (!bHaveAddress || !bHaveIndex)
        return std::nullopt;
    const uint32_t nTable = Index(nAddress);
    if (nTable >= m_nWords)
        return std::nullopt;
    JumpTable table;
    table.nAddress = nAddress;
    table.nJumpAt = Address(nJr);
    const uint32_t nRoom = std::min(m_nWords - nTable, kMaxTable);
    // The bound: sltiu on the index register, with nothing writing it in
    // between; compilers schedule it before or behind the scaling.
    for (uint32_t k = nShift + 1; k < nJr; ++k) {
        const uint32_t w = Word(k);
        if (IsSltiu(w) && Rs(w) == nIndexReg && SImm(w) != 0) {
            table.nCount = std::min(SImm(w), nRoom);
            table.rule = TableRule::BoundCheck;
            return table;
        }
        if (DestReg(w) == nIndexReg)
            break;
    }
    for (uint32_t k = nShift; k > nLow;) {
        --k;
        if (!Valid(k))
            break;
        const uint32_t w = Word(k);
        if (IsSltiu(w) && Rs(w) == nIndexReg) {
            const uint32_t nBound = SImm(w);
            if (nBound == 0)
                return std::nullopt;
            table.nCount = std::min(nBound, nRoom);
            table.rule = TableRule::BoundCheck;
            return table;
        }
        if (DestReg(w) == nIndexReg)
            break;
    }
    uint32_t n = 0;
    while (n < nRoom) {
        const uint32_t t = Index(Word(nTable + n));
        if (t < nStart || t >= nNext)
            break;
        ++n;
    }
    if (n == 0)
        return std::nullopt;
    table.nCount = n;
    table.rule = TableRule::FirstNonTarget;
    return table;
}

// Jump tables the pair scan traced through the registers, for jr's the
// sweep could not resolve: recorded, and their functions swept again.
void CAnalyser::ResolveFlowTables()
{
    std::vector<uint32_t> resweep;
    for (const auto& [nJr, flow] : m_flowTables) {
        if (auto known = m_tables.find(Address(nJr));
            known != m_tables.end() && (known->second.rule == TableRule::BoundCheck || flow.nBound == 0))
            continue;
        auto it = m_functions.upper_bound(nJr);
        if (it == m_functions.begin())
            continue;
        --it;
        const uint32_t nStart = it->first;
        const uint32_t nNext = NextStart(nStart);
        const uint32_t nTable = Index(flow.nAddress);
        if (nTable >= m_nWords || (m_flags[nTable] & kCode) != 0)
            continue;
        const uint32_t nRoom = std::min(m_nWords - nTable, kMaxTable);
        JumpTable table;
        table.nAddress = flow.nAddress;
        table.nJumpAt = Address(nJr);
        if (flow.nBound != 0) {
            table.nCount = std::min(flow.nBound, nRoom);
            table.rule = TableRule::BoundCheck;
        } else {
            uint32_t n = 0;
            while (n < nRoom) {
                const uint32_t t = Index(Word(nTable + n));
                if (t < nStart || t >= nNext || (m_flags[nTable + n] & kCode) != 0)
                    break;
                ++n;
            }
            if (n == 0)
                continue;
            table.nCount = n;
            table.rule = TableRule::FirstNonTarget;
        }
        bool bClear = true;
        for (uint32_t k = 0; k < table.nCount && bClear; ++k)
            bClear = (m_flags[nTable + k] & kCode) == 0;
        if (!bClear)
            continue;
        m_tables[table.nJumpAt] = table;
        resweep.push_back(nStart);
    }
    m_flowTables.clear();
    std::sort(resweep.begin(), resweep.end());
    resweep.erase(std::unique(resweep.begin(), resweep.end()), resweep.end());
    for (uint32_t nStart : resweep)
        Resweep(nStart);
}

// The tables of jr's that lie in a function, where no code overlaps them;
// their words are data from here on.
void CAnalyser::KeepTables(Result& result)
{
    for (const auto& [nAt, table] : m_tables) {
        const uint32_t j = Index(nAt);
        auto it = m_functions.upper_bound(j);
        if (it == m_functions.begin() || std::prev(it)->second <= j)
            continue;
        const uint32_t nFirst = Index(table.nAddress);
        bool bClear = true;
        for (uint32_t k = 0; k < table.nCount && bClear; ++k)
            bClear = (m_flags[nFirst + k] & kCode) == 0;
        if (bClear)
            result.tables.push_back(table);
    }
    std::sort(result.tables.begin(), result.tables.end(),
              [](const JumpTable& a, const JumpTable& b) { return a.nAddress < b.nAddress; });
    // Tables never overlap: of two at one place the longer stays.
    std::vector<JumpTable> tables;
    for (const JumpTable& t : result.tables) {
        if (!tables.empty() && t.nAddress < tables.back().nAddress + 4 * tables.back().nCount) {
            if (t.nAddress == tables.back().nAddress && t.nCount > tables.back().nCount)
                tables.back() = t;
            continue;
        }
        tables.push_back(t);
    }
    result.tables = std::move(tables);
    for (const JumpTable& t : result.tables)
        for (uint32_t k = 0; k < t.nCount; ++k)
            m_flags[Index(t.nAddress) + k] |= kDataMark | kTable;
}

} // namespace analysis
