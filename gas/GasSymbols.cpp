// Symbol names of the assembler source: sanitised, unique, one per address.
#include "gas/GasSymbols.h"

#include "gas/GasSyntax.h"
#include "platform/TwoThreads.h"

#include <algorithm>
#include <functional>
#include <string_view>
#include <unordered_set>

namespace gas {

namespace {

// Below this many symbols a second thread to merge costs more than it saves.
constexpr size_t kThreadedMergeSymbols = size_t{1} << 16;

bool SymbolChar(char c, bool bFirst)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '.' ||
           (!bFirst && c >= '0' && c <= '9');
}

// Whether a name has the form of a generated one ("func_8001ABCD").
bool LooksGenerated(std::string_view name)
{
    for (std::string_view prefix : kGeneratedPrefixes) {
        if (name.size() != prefix.size() + 8 || name.substr(0, prefix.size()) != prefix)
            continue;
        return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                           [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
    }
    return false;
}

} // namespace

bool IsGeneratedName(std::string_view name, uint32_t nAddress)
{
    std::string strOwn;
    AppendHex8(strOwn, nAddress);
    return LooksGenerated(name) && name.substr(name.size() - 8) == strOwn;
}

std::string CSymbols::Name(const Symbol& s) const
{
    std::string out;
    AppendName(out, s);
    return out;
}

void CSymbols::AddUser(uint32_t nAddress, std::string_view name)
{
    if (name.empty())
        return;
    std::string strName;
    strName.reserve(name.size() + 1);
    // A leading digit would read as a number.
    if (name[0] >= '0' && name[0] <= '9')
        strName += '_';
    for (char c : name)
        strName += SymbolChar(c, strName.empty()) ? c : '_';
    if (IsReservedName(strName))
        strName = "_" + strName;
    Symbol s;
    s.nAddress = nAddress;
    s.kind = SymbolKind::User;
    m_userNames.push_back(std::move(strName));
    s.nUser = static_cast<uint32_t>(m_userNames.size());
    m_symbols.push_back(s);
}

void CSymbols::Add(uint32_t nAddress, SymbolKind kind)
{
    Symbol s;
    s.nAddress = nAddress;
    s.kind = kind;
    m_symbols.push_back(s);
}

void CSymbols::AddFunction(uint32_t nStart, uint32_t nEnd)
{
    Symbol s;
    s.nAddress = nStart;
    s.kind = SymbolKind::Function;
    s.bFunction = true;
    s.nEnd = nEnd;
    m_symbols.push_back(s);
}

void CSymbols::AddSortedRun(const std::vector<std::pair<uint32_t, SymbolKind>>& run)
{
    m_runStarts.push_back(m_symbols.size());
    for (const auto& [nAddress, kind] : run)
        Add(nAddress, kind);
}

void CSymbols::Freeze()
{
    // By address; then the highest kind, and of the user's names the first.
    // Symbols that compare equal differ at most in bFunction and nEnd, which
    // the merge below takes from whichever has them: the order among them
    // does not matter.
    auto less = [](const Symbol& a, const Symbol& b) {
        if (a.nAddress != b.nAddress)
            return a.nAddress < b.nAddress;
        if (a.kind != b.kind)
            return a.kind > b.kind;
        return a.nUser < b.nUser;
    };
    // The runs came sorted from the threads that found them: merged in
    // halves, a few passes over the names instead of a sort of millions on
    // one thread, and the first halving's two halves on two threads. A merge
    // is stable and equal symbols are interchangeable (see above), so the
    // shape of the merging does not change the result.
    std::vector<size_t> bounds{0};
    bounds.insert(bounds.end(), m_runStarts.begin(), m_runStarts.end());
    bounds.push_back(m_symbols.size());
    std::sort(m_symbols.begin(), m_symbols.begin() + static_cast<std::ptrdiff_t>(bounds[1]), less);
    const auto at = [this](size_t n) { return m_symbols.begin() + static_cast<std::ptrdiff_t>(n); };
    // Merges runs r to q (exclusive) into one.
    std::function<void(size_t, size_t)> merge = [&](size_t r, size_t q) {
        if (q - r < 2)
            return;
        const size_t m = r + (q - r) / 2;
        merge(r, m);
        merge(m, q);
        std::inplace_merge(at(bounds[r]), at(bounds[m]), at(bounds[q]), less);
    };
    const size_t nRuns = bounds.size() - 1;
    const size_t m = nRuns / 2;
    if (nRuns >= 4 && m_symbols.size() >= kThreadedMergeSymbols && scheduler::Threads() >= 2) {
        // The halves on two threads; merging moves no memory of its own.
        RunOnTwoThreads(
            true, [&] { merge(m, nRuns); }, [&] { merge(0, m); }, [] {});
        std::inplace_merge(at(0), at(bounds[m]), at(bounds[nRuns]), less);
    } else {
        merge(0, nRuns);
    }
    m_runStarts.clear();
    size_t n = 0;
    for (size_t i = 0; i < m_symbols.size(); ++i) {
        const Symbol& s = m_symbols[i];
        if (n != 0 && m_symbols[n - 1].nAddress == s.nAddress) {
            Symbol& kept = m_symbols[n - 1];
            if (s.bFunction && !kept.bFunction) {
                kept.bFunction = true;
                kept.nEnd = s.nEnd;
            }
            continue;
        }
        m_symbols[n++] = s;
    }
    m_symbols.resize(n);
    // A user's name that repeats another, or has the form of a generated
    // name for another address, takes its own address as a suffix.
    std::unordered_set<std::string> used;
    for (const Symbol& s : m_symbols) {
        if (s.nUser == 0)
            continue;
        std::string& strName = m_userNames[s.nUser - 1];
        std::string strOwn;
        AppendHex8(strOwn, s.nAddress);
        const bool bOthers = LooksGenerated(strName) && strName.compare(strName.size() - 8, 8, strOwn) != 0;
        if (!bOthers && used.insert(strName).second)
            continue;
        strName += "_";
        AppendHex8(strName, s.nAddress);
        for (int k = 2; !used.insert(strName).second; ++k)
            strName.append("_").append(std::to_string(k));
    }
    IndexBuckets();
    m_bFrozen = true;
}

void CSymbols::IndexBuckets()
{
    m_buckets.clear();
    if (m_symbols.empty())
        return;
    // About one bucket per name, fewer where names far apart stretch the
    // range (a name outside the span makes the buckets coarser, not more).
    m_nBucketBase = m_symbols.front().nAddress;
    const uint64_t nRange = uint64_t{m_symbols.back().nAddress} - m_nBucketBase + 1;
    m_nShift = 2;
    while ((nRange >> m_nShift) > m_symbols.size())
        ++m_nShift;
    const size_t nBuckets = static_cast<size_t>(((nRange - 1) >> m_nShift) + 1);
    m_buckets.resize(nBuckets + 1);
    size_t i = 0;
    for (size_t b = 0; b <= nBuckets; ++b) {
        const uint64_t nFrom = m_nBucketBase + (uint64_t{b} << m_nShift);
        while (i < m_symbols.size() && m_symbols[i].nAddress < nFrom)
            ++i;
        m_buckets[b] = static_cast<uint32_t>(i);
    }
}

const Symbol* CSymbols::Find(uint32_t nAddress) const
{
    const size_t i = LowerBound(nAddress);
    return i < m_symbols.size() && m_symbols[i].nAddress == nAddress ? &m_symbols[i] : nullptr;
}

size_t CSymbols::LowerBound(uint32_t nAddress) const
{
    auto first = m_symbols.begin(), last = m_symbols.end();
    if (!m_buckets.empty()) {
        if (nAddress <= m_nBucketBase)
            return 0;
        const uint64_t b = (uint64_t{nAddress} - m_nBucketBase) >> m_nShift;
        if (b + 1 >= m_buckets.size())
            return m_symbols.size();
        first = m_symbols.begin() + m_buckets[b];
        last = m_symbols.begin() + m_buckets[b + 1];
    }
    return static_cast<size_t>(
        std::lower_bound(first, last, nAddress, [](const Symbol& s, uint32_t a) { return s.nAddress < a; }) -
        m_symbols.begin());
}

} // namespace gas
