// The data the code addresses: %hi/%lo pairs and $gp accesses (walked by the register
// tracker), $gp's value, strings and pointer words.
#include "analysis/Analyser.h"
#include "analysis/EmbeddedExe.h"

#include "platform/Scheduler.h"

#include <algorithm>

namespace analysis {

namespace {

// Words of functions to walk for pairs from which a second thread walks half of them.
constexpr uint64_t kThreadedWalkWords = 1u << 16;

} // namespace

// Every function's walk by the register tracker, for its pairs, $gp
// accesses and the tables its jr's read.
void CAnalyser::ScanPairs()
{
    // A function swept as before is not walked again: its findings are
    // kept. The functions and the findings both go in address order, so
    // that the old findings are met with one cursor.
    std::vector<CachedScan> cache;
    cache.reserve(m_functions.size());
    m_refs.clear();
    if (!m_view.bHasGp && !m_bGpKnown && FindGp())
        m_scanCache.clear(); // walked without $gp: its accesses were not seen
    const bool bGp = m_view.bHasGp || m_bGpKnown;
    std::vector<std::pair<uint32_t, uint32_t>> walks;
    std::vector<size_t> walkedAt; // each walk's place in cache
    uint64_t nWalkWords = 0;
    size_t nOld = 0;
    for (const auto& [nStart, nEnd] : m_functions) {
        while (nOld < m_scanCache.size() && m_scanCache[nOld].nStart < nStart)
            ++nOld;
        if (nOld < m_scanCache.size() && m_scanCache[nOld].nStart == nStart && m_scanCache[nOld].found.nEnd == nEnd) {
            cache.push_back(std::move(m_scanCache[nOld]));
        } else if (!bGp && !HasLui(nStart, nEnd)) {
            // Without a lui (and a known $gp) a function forms no address.
            cache.push_back({nStart, TrackedFunction{nEnd, {}, {}}});
        } else {
            walks.emplace_back(nStart, nEnd);
            walkedAt.push_back(cache.size());
            cache.push_back({nStart, {}});
            nWalkWords += nEnd - nStart;
        }
    }
    // The walks are most of the analysis's time and independent of each
    // other (a walk starts from nothing; only its marks, applied below in
    // any order, outlast it): the scheduler's threads share them when
    // there is work enough to pay for it. Each claims the next batch of
    // functions, so that none waits for the others at the end.
    const CRegisterTracker tracker(m_span, bGp, m_view.bHasGp ? m_view.nGp : m_nGp);
    std::vector<CRegisterTracker> walkers(nWalkWords >= kThreadedWalkWords ? scheduler::Threads() : 1, tracker);
    std::atomic<size_t> nextBatch{0};
    auto walkBatches = [&](CRegisterTracker& k) {
        constexpr size_t kBatch = 64;
        for (size_t nFrom; (nFrom = nextBatch.fetch_add(kBatch)) < walks.size();)
            for (size_t n = nFrom; n < std::min(nFrom + kBatch, walks.size()); ++n)
                cache[walkedAt[n]].found = k.Walk(walks[n].first, walks[n].second);
    };
    // Out of memory on any thread ends them all, and is thrown from here.
    scheduler::RunWorkers(
        walkers.size(), [&](size_t k) { walkBatches(walkers[k]); }, [&] { nextBatch.store(walks.size()); });
    for (const CRegisterTracker& k : walkers)
        ApplyMarks(k);
    for (const auto& [nStart, found] : cache) {
        m_refs.insert(m_refs.end(), found.refs.begin(), found.refs.end());
        for (const auto& [nJr, flow] : found.flows)
            m_flowTables.try_emplace(nJr, flow);
    }
    m_scanCache = std::move(cache);
    std::sort(m_refs.begin(), m_refs.end(), [](const DataRef& a, const DataRef& b) { return a.nAt < b.nAt; });
    m_refs.erase(
        std::unique(m_refs.begin(), m_refs.end(), [](const DataRef& a, const DataRef& b) { return a.nAt == b.nAt; }),
        m_refs.end());
}

// $gp's value from the entry code: the executable's entry function, else
// the span's first, sets it with lui/addiu (or ori) $gp before it calls
// anything. Any other write to $gp there (position-independent code adds
// $t9) leaves it unknown: each function then makes its own.
bool CAnalyser::FindGp()
{
    if (m_functions.empty())
        return false;
    auto it = m_functions.begin();
    if (m_view.bHasEntry) {
        it = m_functions.upper_bound(Index(m_view.nEntry));
        if (it == m_functions.begin())
            return false;
        --it;
    }
    const auto [nStart, nEnd] = *it;
    std::optional<uint32_t> hi, gp;
    for (uint32_t i = nStart; i < nEnd; ++i) {
        const uint32_t w = Word(i);
        if (DestReg(w) != kGp)
            continue;
        if (!gp && !hi && IsLui(w))
            hi = Imm(w) << 16;
        else if (!gp && hi && Rs(w) == kGp && IsAddiu(w))
            gp = *hi + SImm(w);
        else if (!gp && hi && Rs(w) == kGp && Op(w) == 0x0D) // ori
            gp = *hi | Imm(w);
        else
            return false;
    }
    if (!gp)
        return false;
    m_nGp = *gp;
    m_bGpKnown = true;
    return true;
}

bool CAnalyser::HasLui(uint32_t nStart, uint32_t nEnd) const
{
    for (uint32_t i = nStart; i < nEnd; ++i)
        if (IsLui(Word(i)))
            return true;
    return false;
}

void CAnalyser::ApplyMarks(const CRegisterTracker& tracker)
{
    for (const auto& [t, bData] : tracker.Marks()) {
        m_flags[t] |= kReferenced;
        if (bData && (m_flags[t] & kCode) == 0)
            m_flags[t] |= kDataMark;
    }
}

uint32_t CAnalyser::StringAt(uint32_t nAddress, bool bShort) const
{
    const uint32_t nSpanEnd = m_nFirst + 4 * m_nWords; // one past, never wraps: SetUpSpan keeps it below 2^32
    uint32_t a = nAddress;
    auto dataByte = [&](uint32_t x) { return x < nSpanEnd && IsData((x - m_nFirst) / 4); };
    while (dataByte(a)) {
        const uint8_t c = ByteAt(a);
        if (c == 0)
            break;
        if (!((c >= 0x20 && c < 0x7F) || c == '\n' || c == '\t' || c == '\r'))
            return 0;
        ++a;
        if (a - nAddress > 0x10000)
            return 0;
    }
    if (!dataByte(a) || a == nAddress || (a - nAddress < 4 && (!bShort || (nAddress & 3) != 0)))
        return 0;
    ++a;
    while ((a & 3) != 0) {
        if (!dataByte(a) || ByteAt(a) != 0)
            return 0;
        ++a;
    }
    return a - nAddress;
}

// Whether the short string in the word at nAddress lies among other
// strings, as the compiler's merged literals do: a longer string right
// after it, or text ended by a zero right before it. Small numbers in a
// table read as one-character strings too, and so do wide strings, one
// character a word: neither has text beside it.
bool CAnalyser::AmongStrings(uint32_t nAddress) const
{
    const uint32_t nSpanEnd = m_nFirst + 4 * m_nWords;
    if (nAddress + 4 < nSpanEnd && StringAt(nAddress + 4, true) != 0 &&
        (ByteAt(nAddress + 1) != 0 || ByteAt(nAddress + 5) != 0))
        return true;
    if (nAddress < m_nFirst + 4 || !IsData((nAddress - 4 - m_nFirst) / 4))
        return false;
    // The word before ends a string: text, then zeros up to its end.
    // Counted back from nAddress, so that a word at address 0 cannot
    // send the walk round to FFFFFFFF.
    uint32_t nZeros = 0;
    while (nZeros < 4 && ByteAt(nAddress - 1 - nZeros) == 0)
        ++nZeros;
    if (nZeros == 4 || nZeros == 0)
        return false;
    // Text ends in a line break as often as not ("...size\n").
    for (uint32_t k = nZeros; k < nZeros + 2 && k < 4; ++k) {
        const uint8_t c = ByteAt(nAddress - 1 - k);
        if (!((c >= 0x20 && c < 0x7F) || (c == '\n' && k == nZeros)))
            return false;
    }
    return true;
}

// Whether four characters of text and the zeros that end them lie right
// before nAddress: the end of a longer string, not a number's bytes.
bool CAnalyser::AfterText(uint32_t nAddress) const
{
    uint32_t nZeros = 0;
    while (nZeros < 4 && nAddress - m_nFirst > nZeros && ByteAt(nAddress - 1 - nZeros) == 0)
        ++nZeros;
    if (nZeros == 0 || nZeros == 4 || nAddress - m_nFirst < nZeros + 4)
        return false;
    for (uint32_t k = nZeros; k < nZeros + 4; ++k) {
        const uint8_t c = ByteAt(nAddress - 1 - k);
        if (!((c >= 0x20 && c < 0x7F) || c == '\n') || !IsData((nAddress - 1 - k - m_nFirst) / 4))
            return false;
    }
    return true;
}

void CAnalyser::FindStrings(Result& result)
{
    std::vector<uint32_t> refs, addressed; // addressed: taken as an address, not loaded from
    std::vector<uint32_t> words;           // loaded whole with one lw: a copy of a four-byte literal
    for (const DataRef& r : result.refs) {
        if (r.kind == RefKind::Hi)
            continue;
        refs.push_back(r.nTarget);
        const uint32_t nOp = Op(m_view.Word(r.nAt));
        if (nOp == 0x09) // addiu
            addressed.push_back(r.nTarget);
        else if (nOp == 0x23)
            words.push_back(r.nTarget);
    }
    for (const PointerWord& p : result.pointers) {
        refs.push_back(p.nValue);
        addressed.push_back(p.nValue);
    }
    for (std::vector<uint32_t>* v : {&refs, &addressed, &words}) {
        std::sort(v->begin(), v->end());
        v->erase(std::unique(v->begin(), v->end()), v->end());
    }
    const uint32_t nSpanEnd = m_nFirst + 4 * m_nWords;
    uint32_t nCovered = m_nFirst; // strings never overlap
    for (size_t k = 0; k < refs.size(); ++k) {
        const uint32_t a = refs[k];
        if (a < nCovered || a >= nSpanEnd || !IsData((a - m_nFirst) / 4) || InEmbedded(result.embedded, a))
            continue;
        // A short string the code loads counts only as three characters
        // and their zero, the whole word: a copy of the literal.
        const bool bLoaded = std::binary_search(words.begin(), words.end(), a);
        const uint32_t n = StringAt(a, bLoaded || std::binary_search(addressed.begin(), addressed.end(), a));
        if (n == 0 || (n == 4 && ByteAt(a + 3) == 0 && !AmongStrings(a)))
            continue;
        if (bLoaded && n == 4 && !std::binary_search(addressed.begin(), addressed.end(), a) &&
            (ByteAt(a + 2) == 0 || (!AfterText(a) && StringAt(a + 4, true) == 0)))
            continue;
        result.strings.push_back({a, n});
        nCovered = a + n;
        // Unreferenced strings count when a referenced one follows them without a gap.
        std::vector<StringRun> chain;
        uint32_t b = nCovered;
        for (;;) {
            while (b < nSpanEnd && (b & 3) == 0 && IsData((b - m_nFirst) / 4) && Word((b - m_nFirst) / 4) == 0 &&
                   !std::binary_search(refs.begin(), refs.end(), b))
                b += 4;
            if (b >= nSpanEnd || std::binary_search(refs.begin(), refs.end(), b))
                break;
            const uint32_t m = StringAt(b);
            if (m == 0)
                break;
            chain.push_back({b, m});
            b += m;
        }
        if (b < nSpanEnd && std::binary_search(refs.begin(), refs.end(), b) && !chain.empty()) {
            for (const StringRun& s : chain)
                result.strings.push_back(s);
            nCovered = b;
        }
    }
    std::sort(result.strings.begin(), result.strings.end(),
              [](const StringRun& a, const StringRun& b) { return a.nAddress < b.nAddress; });
}

void CAnalyser::FindPointers(Result& result)
{
    const uint64_t nImageFirst = m_view.nBase;
    const uint64_t nImageEnd = uint64_t{m_view.nBase} + m_view.nLength;
    for (uint32_t i = 0; i < m_nWords; ++i) {
        if ((m_flags[i] & (kCode | kTable)) != 0)
            continue;
        const uint32_t v = Word(i);
        if (v < nImageFirst || v >= nImageEnd) {
            const auto& outside = m_hints.functionsOutside;
            if (!outside.empty() && std::binary_search(outside.begin(), outside.end(), v))
                result.pointers.push_back({Address(i), v});
            continue;
        }
        // Into a function's code only at its start.
        const uint32_t t = Index(v & ~3u);
        if (t < m_nWords && (m_flags[t] & kCode) != 0 && ((m_flags[t] & kStart) == 0 || (v & 3) != 0))
            continue;
        result.pointers.push_back({Address(i), v});
    }
}

// A pointer word inside a string is text.
void CAnalyser::DropPointersInStrings(Result& result) const
{
    if (!result.strings.empty()) {
        std::vector<PointerWord> kept;
        size_t s = 0;
        for (const PointerWord& p : result.pointers) {
            while (s < result.strings.size() && result.strings[s].nAddress + result.strings[s].nLength <= p.nAddress)
                ++s;
            if (s < result.strings.size() && result.strings[s].nAddress < p.nAddress + 4)
                continue;
            kept.push_back(p);
        }
        result.pointers = std::move(kept);
    }
}

} // namespace analysis
