// Library functions named by their bodies, and their callees and data by the bodies' relocations.
#include "analysis/LibraryMatch.h"

#include "analysis/BitIndex.h"
#include "analysis/EmbeddedExe.h"

#include "analysis/SignatureIndex.h"
#include "platform/Scheduler.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

namespace analysis {

namespace {

constexpr size_t kNone = static_cast<size_t>(-1);
// Bodies of at least this many words are named without a call reaching them.
constexpr uint32_t kUnreachedBody = 4;

// Parts for the pool: one per thread, none smaller than this many items,
// below which starting a task costs more than it saves.
size_t PartsFor(size_t nItems, size_t nLeast = size_t{1} << 16)
{
    return std::clamp<size_t>(nItems / nLeast, 1, scheduler::Threads());
}

struct Claim {
    uint32_t nAddress = 0;
    uint32_t nName = 0;
    sig::RefKind kind = sig::RefKind::Call;
};

// The span's words read in place: a copy of a large image would cost more
// than the matching.
// A set of 64-bit keys with open addressing: the matcher asks it about every
// reference of every candidate, hundreds of thousands of times on a large image.
class CKeySet {
public:
    bool insert(uint64_t nKey)
    {
        if (2 * (m_nCount + 1) > m_slots.size())
            Grow();
        if (nKey == kEmptyKey) {
            const bool bNew = !m_bHasEmptyKey;
            m_bHasEmptyKey = true;
            return bNew;
        }
        for (size_t n = Slot(nKey);; n = (n + 1) & (m_slots.size() - 1)) {
            if (m_slots[n] == nKey)
                return false;
            if (m_slots[n] == kEmptyKey) {
                m_slots[n] = nKey;
                ++m_nCount;
                return true;
            }
        }
    }
    bool contains(uint64_t nKey) const
    {
        if (nKey == kEmptyKey)
            return m_bHasEmptyKey;
        if (m_slots.empty())
            return false;
        for (size_t n = Slot(nKey);; n = (n + 1) & (m_slots.size() - 1)) {
            if (m_slots[n] == nKey)
                return true;
            if (m_slots[n] == kEmptyKey)
                return false;
        }
    }
    void reserve(size_t nKeys)
    {
        while (m_slots.size() < 2 * nKeys)
            Grow();
    }

private:
    static constexpr uint64_t kEmptyKey = ~uint64_t{0};
    size_t Slot(uint64_t nKey) const
    {
        return static_cast<size_t>((nKey * 0x9E3779B97F4A7C15ull) >> 20) & (m_slots.size() - 1);
    }
    void Grow()
    {
        std::vector<uint64_t> old(m_slots.empty() ? 64 : 2 * m_slots.size(), kEmptyKey);
        old.swap(m_slots);
        m_nCount = 0;
        for (const uint64_t nKey : old)
            if (nKey != kEmptyKey)
                for (size_t n = Slot(nKey);; n = (n + 1) & (m_slots.size() - 1))
                    if (m_slots[n] == kEmptyKey) {
                        m_slots[n] = nKey;
                        ++m_nCount;
                        break;
                    }
    }
    std::vector<uint64_t> m_slots;
    size_t m_nCount = 0;
    bool m_bHasEmptyKey = false;
};

class CWordView {
public:
    CWordView() = default;
    CWordView(const uint8_t* p, size_t nWords, bool bLittleEndian)
        : m_p(p), m_nWords(nWords), m_bSwap(bLittleEndian != (std::endian::native == std::endian::little))
    {
    }
    uint32_t operator[](size_t i) const
    {
        uint32_t n;
        std::memcpy(&n, m_p + 4 * i, 4);
        return m_bSwap ? __builtin_bswap32(n) : n;
    }
    size_t size() const { return m_nWords; }

private:
    const uint8_t* m_p = nullptr;
    size_t m_nWords = 0;
    bool m_bSwap = false;
};

class CMatcher {
public:
    CMatcher(const sig::SignatureSet& set, const SpanFacts& facts)
        : m_set(set), m_sigs(set.Signatures()), m_embedded(facts.embedded)
    {
        const ImageView& view = facts.view;
        m_bHasGp = view.bHasGp;
        m_nGp = view.nGp;
        m_bHasEntry = view.bHasEntry;
        m_nEntry = view.nEntry;
        const uint32_t nFirst = (view.nStart + 3) & ~3u;
        const uint64_t nEnd = std::min<uint64_t>(uint64_t{view.nEnd} + 1, view.nLength);
        m_nFirst = view.nBase + nFirst;
        const size_t nWords = nEnd >= uint64_t{nFirst} + 4 ? static_cast<size_t>((nEnd - nFirst) / 4) : 0;
        m_words = CWordView(view.pData + nFirst, nWords, view.bLittleEndian);
    }

    std::vector<LibraryName> Run(const UserNames& user, LibraryMatchReport* pReport);

private:
    struct Body {
        uint32_t nSig = 0;
        std::vector<Claim> claims;
    };

    size_t IndexOf(uint32_t nAddress) const
    {
        const uint32_t nOffset = nAddress - m_nFirst;
        return nAddress % 4 == m_nFirst % 4 && nOffset / 4 < m_words.size() ? nOffset / 4 : kNone;
    }
    uint32_t AddressOf(size_t i) const { return m_nFirst + static_cast<uint32_t>(4 * i); }
    bool Matches(uint32_t nSig, size_t i) const
    {
        const sig::Signature& s = m_sigs[nSig];
        if (s.nWords > m_words.size() - i)
            return false;
        const uint32_t* pWords = m_set.Words(s);
        const uint32_t* pMasks = m_set.Masks(s);
        for (uint32_t k = 0; k < s.nWords; ++k)
            if ((m_words[i + k] & pMasks[k]) != pWords[k])
                return false;
        return true;
    }
    // The addresses a body's relocations name, where the body lies at index
    // i. False when the body contradicts itself: one name at two addresses.
    bool Resolve(uint32_t nSig, size_t i, std::vector<Claim>& claims) const;
    bool Free(size_t i, uint32_t nWords) const;
    bool Adjacent(size_t i, uint32_t nWords) const;
    static uint64_t Pair(uint32_t nName, uint32_t nAddress) { return uint64_t{nName} << 32 | nAddress; }
    void Know(uint32_t nName, uint32_t nAddress)
    {
        if (m_known.insert(Pair(nName, nAddress)) && m_knownNames[nName]++ == 0)
            m_firstKnown[nName] = nAddress;
    }
    void Accept(uint32_t nSig, size_t i, std::vector<Claim> claims);
    bool SameFunction(uint32_t nSig, uint32_t nName) const;
    bool RefersTo(uint32_t nSig, uint32_t nName) const
    {
        const sig::Signature& s = m_sigs[nSig];
        return std::any_of(m_set.Refs(s), m_set.Refs(s) + s.nRefs,
                           [&](const sig::Reference& r) { return r.nTarget == nName; });
    }
    bool Claimed(uint32_t nSig, uint32_t nAddress) const
    {
        const sig::Signature& s = m_sigs[nSig];
        if (Known(s.nName, nAddress))
            return true;
        const uint32_t* pAliases = m_set.Aliases(s);
        return std::any_of(pAliases, pAliases + s.nAliases, [&](uint32_t nName) { return Known(nName, nAddress); });
    }
    struct Verdict {
        bool bAgrees = false;
        bool bContradicts = false;
    };
    Verdict Judge(const std::vector<Claim>& claims) const;
    // Three words or more and nothing masked.
    bool Exact(uint32_t nSig) const
    {
        const sig::Signature& s = m_sigs[nSig];
        return s.nWords >= 3 && std::all_of(m_set.Masks(s), m_set.Masks(s) + s.nWords,
                                            [](uint32_t nMask) { return nMask == 0xFFFFFFFFu; });
    }
    std::vector<uint32_t> DistinctNames(const std::vector<uint32_t>& sigs) const
    {
        std::vector<uint32_t> names;
        names.reserve(sigs.size());
        for (const uint32_t n : sigs)
            names.push_back(m_sigs[n].nName);
        std::sort(names.begin(), names.end());
        names.erase(std::unique(names.begin(), names.end()), names.end());
        return names;
    }

    const sig::SignatureSet& m_set;
    const std::vector<sig::Signature>& m_sigs;
    CWordView m_words;
    uint32_t m_nFirst = 0;
    bool m_bHasGp = false;
    uint32_t m_nGp = 0;
    bool m_bHasEntry = false;
    uint32_t m_nEntry = 0;
    const std::vector<EmbeddedExecutable>& m_embedded; // another program's code, carried as data
    std::unordered_map<size_t, Body> m_bodies;         // by index: the accepted bodies
    std::vector<std::vector<uint32_t>> m_byName;       // by name: its signatures
    CBitIndex m_bodyStarts;                            // where an accepted body starts
    uint32_t m_nLongest = 0;                           // words of the longest signature: no body reaches further
    bool BodyAt(size_t i) const { return m_bodyStarts.Test(i); }
    uint32_t WordsAt(size_t i) const { return m_sigs[m_bodies.find(i)->second.nSig].nWords; }
    // The accepted bodies in index order.
    std::vector<std::pair<size_t, const Body*>> BodiesInOrder() const
    {
        std::vector<std::pair<size_t, const Body*>> bodies;
        bodies.reserve(m_bodies.size());
        for (const auto& [i, body] : m_bodies)
            bodies.emplace_back(i, &body);
        std::sort(bodies.begin(), bodies.end(),
                  [](const std::pair<size_t, const Body*>& a, const std::pair<size_t, const Body*>& b) {
                      return a.first < b.first;
                  });
        return bodies;
    }
    // (name, address) pairs the accepted say, and how many addresses each name has among them.
    CKeySet m_known;
    std::vector<uint32_t> m_knownNames; // by name: addresses among m_known
    std::vector<uint32_t> m_firstKnown; // by name: the first of them
    // Whether the accepted say nName is at nAddress. Most names have one
    // address: that one is compared without touching the larger set.
    bool Known(uint32_t nName, uint32_t nAddress) const
    {
        const uint32_t nKnown = m_knownNames[nName];
        return nKnown != 0 && (nKnown == 1 ? m_firstKnown[nName] == nAddress : m_known.contains(Pair(nName, nAddress)));
    }
    std::vector<Claim> m_newClaims;     // not yet followed
    std::shared_ptr<void> m_pLeftovers; // what Run worked with
};

bool CMatcher::Resolve(uint32_t nSig, size_t i, std::vector<Claim>& claims) const
{
    const sig::Signature& s = m_sigs[nSig];
    const sig::Reference* pRefs = m_set.Refs(s);
    const uint32_t nAt = AddressOf(i);
    claims.clear();
    for (uint32_t k = 0; k < s.nRefs; ++k) {
        const sig::Reference& r = pRefs[k];
        if (r.nTarget == sig::kNoName)
            continue;
        const uint32_t nWord = m_words[i + r.nOffset / 4];
        uint32_t nValue = 0;
        switch (r.kind) {
        case sig::RefKind::Call: nValue = ((nAt + r.nOffset + 4) & 0xF0000000u) | (nWord & 0x03FFFFFFu) << 2; break;
        case sig::RefKind::Hi:
            nValue = (nWord << 16) + static_cast<uint32_t>(static_cast<int16_t>(m_words[i + r.nPairOffset / 4]));
            break;
        case sig::RefKind::GpRel:
            if (!m_bHasGp)
                continue;
            nValue = m_nGp + static_cast<uint32_t>(static_cast<int16_t>(nWord));
            break;
        case sig::RefKind::Word: nValue = nWord; break;
        case sig::RefKind::Lo:
        case sig::RefKind::Field16:
        case sig::RefKind::Masked: continue;
        }
        claims.push_back({nValue - static_cast<uint32_t>(r.nAddend), r.nTarget, r.kind});
    }
    std::sort(claims.begin(), claims.end(), [](const Claim& a, const Claim& b) {
        return a.nName != b.nName ? a.nName < b.nName : a.nAddress < b.nAddress;
    });
    for (size_t k = 1; k < claims.size(); ++k)
        if (claims[k].nName == claims[k - 1].nName && claims[k].nAddress != claims[k - 1].nAddress)
            return false;
    return true;
}

// Functions do not overlap: a body inside a longer one already named is a coincidence.
bool CMatcher::Free(size_t i, uint32_t nWords) const
{
    if (m_bodyStarts.Next(i + 1, i + nWords) < i + nWords)
        return false;
    // The last body starting at i or before; one that starts further back than the longest ends before i.
    const size_t nBefore = m_bodyStarts.Previous(i, i >= m_nLongest ? i - m_nLongest : 0);
    return nBefore == kNone || nBefore + WordsAt(nBefore) <= i;
}

bool CMatcher::SameFunction(uint32_t nSig, uint32_t nName) const
{
    const sig::Signature& s = m_sigs[nSig];
    if (s.nName == nName)
        return true;
    const uint32_t* pAliases = m_set.Aliases(s);
    return std::find(pAliases, pAliases + s.nAliases, nName) != pAliases + s.nAliases;
}

// Whether a body's references agree with what the named bodies already say:
// agreeing when one names an address the others name alike, contradicting
// when one puts a name elsewhere than they do, or calls a library function
// that lies outside the span (code copied elsewhere, such as an executable
// carried in another's data, calls where it will run, not where it lies).
CMatcher::Verdict CMatcher::Judge(const std::vector<Claim>& claims) const
{
    Verdict v;
    for (const Claim& c : claims) {
        const size_t j = IndexOf(c.nAddress);
        if (c.kind == sig::RefKind::Call && j == kNone && !m_byName[c.nName].empty())
            v.bContradicts = true;
        if (c.kind == sig::RefKind::Call && j != kNone && BodyAt(j)) {
            const auto itBody = m_bodies.find(j);
            if (itBody != m_bodies.end())
                (SameFunction(itBody->second.nSig, c.nName) ? v.bAgrees : v.bContradicts) = true;
        }
        if (m_knownNames[c.nName] != 0)
            (Known(c.nName, c.nAddress) ? v.bAgrees : v.bContradicts) = true;
    }
    return v;
}

// The linker puts a library's functions one behind the other, padded with
// zero words to their alignment: a body against a named one is reached as well.
bool CMatcher::Adjacent(size_t i, uint32_t nWords) const
{
    constexpr size_t kMostPadding = 3;
    for (size_t k = i + nWords; k < m_words.size() && k <= i + nWords + kMostPadding; ++k) {
        if (BodyAt(k))
            return true;
        if (m_words[k] != 0)
            break;
    }
    // The last body before i; one further back than the longest and the padding ends too far away.
    const size_t nReach = size_t{m_nLongest} + kMostPadding;
    const size_t nBefore = i == 0 ? kNone : m_bodyStarts.Previous(i - 1, i - 1 >= nReach ? i - 1 - nReach : 0);
    if (nBefore == kNone)
        return false;
    const size_t nEnd = nBefore + WordsAt(nBefore);
    if (nEnd > i || i - nEnd > kMostPadding)
        return false;
    for (size_t k = nEnd; k < i; ++k)
        if (m_words[k] != 0)
            return false;
    return true;
}

void CMatcher::Accept(uint32_t nSig, size_t i, std::vector<Claim> claims)
{
    const sig::Signature& s = m_sigs[nSig];
    Know(s.nName, AddressOf(i));
    for (const Claim& c : claims) {
        Know(c.nName, c.nAddress);
        m_newClaims.push_back(c);
    }
    m_bodyStarts.Set(i);
    m_bodies[i] = Body{nSig, std::move(claims)};
}

std::vector<LibraryName> CMatcher::Run(const UserNames& user, LibraryMatchReport* pReport)
{
    m_byName.resize(m_set.StringCount());
    for (uint32_t n = 0; n < m_sigs.size(); ++n)
        m_byName[m_sigs[n].nName].push_back(n);
    // Every position: the bodies of four words or more that match there; and
    // where a jal lands, the shorter ones too.
    const CSignatureIndex index(m_set);
    const size_t nLast = m_words.size() >= kIndexedWords ? m_words.size() - kIndexedWords + 1 : 0;
    // In parts on the pool: the scan is most of the work on a large image.
    struct Part {
        std::vector<std::pair<size_t, uint32_t>> found; // (index, signature)
        std::vector<size_t> called;
    };
    const size_t nParts = PartsFor(m_words.size());
    std::vector<Part> parts(nParts);
    auto scan = [&](size_t nPart) {
        Part& part = parts[nPart];
        const size_t nBegin = m_words.size() * nPart / nParts, nEnd = m_words.size() * (nPart + 1) / nParts;
        auto found = [&](size_t i) {
            return [&part, i, this](uint32_t nSig) {
                if (Matches(nSig, i))
                    part.found.emplace_back(i, nSig);
            };
        };
        for (size_t i = nBegin; i < nEnd; ++i) {
            const uint32_t nWord = m_words[i];
            uint32_t stable[kIndexedWords];
            stable[0] = nWord & StableBits(nWord);
            if (i < nLast && index.MayStart(stable[0])) {
                stable[1] = m_words[i + 1] & StableBits(m_words[i + 1]);
                if (index.MayStartKeyed(stable[0], stable[1])) {
                    for (size_t k = 2; k < kIndexedWords; ++k)
                        stable[k] = m_words[i + k] & StableBits(m_words[i + k]);
                    index.KeyedCandidates(stable, found(i));
                }
                if (index.MayStartByFirstWord(stable[0]))
                    index.FirstWordCandidates(stable[0], found(i));
            }
            for (const uint32_t nSig : index.Everywhere())
                if (Matches(nSig, i))
                    part.found.emplace_back(i, nSig);
            if (m_words[i] >> 26 == 3) {
                const size_t j = IndexOf(((AddressOf(i) + 4) & 0xF0000000u) | (m_words[i] & 0x03FFFFFFu) << 2);
                if (j != kNone)
                    part.called.push_back(j);
            }
        }
    };
    scheduler::RunWorkers(nParts, scan);
    std::vector<std::pair<size_t, uint32_t>> found;
    std::vector<size_t> called;
    for (Part& part : parts) {
        found.insert(found.end(), part.found.begin(), part.found.end());
        called.insert(called.end(), part.called.begin(), part.called.end());
    }
    if (m_bHasEntry && IndexOf(m_nEntry) != kNone)
        called.push_back(IndexOf(m_nEntry));
    // A bit per word: a large image holds hundreds of thousands of calls.
    std::vector<uint64_t> calledBits((m_words.size() + 63) / 64, 0);
    size_t nUnique = 0;
    for (const size_t i : called)
        if ((calledBits[i / 64] & (uint64_t{1} << (i % 64))) == 0) {
            calledBits[i / 64] |= uint64_t{1} << (i % 64);
            called[nUnique++] = i;
        }
    called.resize(nUnique);
    auto isCalled = [&](size_t i) { return (calledBits[i / 64] & (uint64_t{1} << (i % 64))) != 0; };
    m_bodyStarts.Resize(m_words.size());
    for (const sig::Signature& s : m_sigs)
        m_nLongest = std::max(m_nLongest, s.nWords);
    // The shorter bodies by their first word's stable bits, where a
    // relocation leaves those alone; the others are tried at every call.
    std::vector<std::pair<uint32_t, uint32_t>> shortByFirst;
    std::vector<uint32_t> shortEverywhere;
    for (uint32_t n = 0; n < m_sigs.size(); ++n) {
        const sig::Signature& s = m_sigs[n];
        if (s.nWords >= kIndexedWords)
            continue;
        const uint32_t nFirst = m_set.Words(s)[0];
        if ((StableBits(nFirst) & ~m_set.Masks(s)[0]) == 0)
            shortByFirst.emplace_back(nFirst & StableBits(nFirst), n);
        else
            shortEverywhere.push_back(n);
    }
    std::sort(shortByFirst.begin(), shortByFirst.end());
    const size_t nCallParts = PartsFor(called.size(), size_t{1} << 14);
    std::vector<std::vector<std::pair<size_t, uint32_t>>> shortFound(nCallParts);
    scheduler::RunWorkers(nCallParts, [&](size_t nPart) {
        std::vector<std::pair<size_t, uint32_t>>& out = shortFound[nPart];
        const size_t nBegin = called.size() * nPart / nCallParts, nEnd = called.size() * (nPart + 1) / nCallParts;
        for (size_t k = nBegin; k < nEnd; ++k) {
            const size_t i = called[k];
            const uint32_t nStable = m_words[i] & StableBits(m_words[i]);
            for (auto it = std::lower_bound(shortByFirst.begin(), shortByFirst.end(),
                                            std::pair<uint32_t, uint32_t>{nStable, 0});
                 it != shortByFirst.end() && it->first == nStable; ++it)
                if (Matches(it->second, i))
                    out.emplace_back(i, it->second);
            for (const uint32_t nSig : shortEverywhere)
                if (Matches(nSig, i))
                    out.emplace_back(i, nSig);
        }
    });
    for (const std::vector<std::pair<size_t, uint32_t>>& part : shortFound)
        found.insert(found.end(), part.begin(), part.end());
    std::sort(found.begin(), found.end());
    m_known.reserve(4 * found.size());
    m_knownNames.assign(m_set.StringCount(), 0);
    m_firstKnown.assign(m_set.StringCount(), 0);
    // $gp first: the start-up code's lui/addiu of _gp says where it points.
    std::vector<Claim> claims;
    const uint32_t nGpName = m_set.Find("_gp");
    if (!m_bHasGp && nGpName != sig::kNoName) {
        for (const auto& [i, nSig] : found) {
            if (m_sigs[nSig].nWords < kIndexedWords || !RefersTo(nSig, nGpName) || !Resolve(nSig, i, claims))
                continue;
            for (const Claim& c : claims)
                if (c.nName == nGpName && c.kind == sig::RefKind::Hi) {
                    m_bHasGp = true;
                    m_nGp = c.nAddress;
                }
            if (m_bHasGp)
                break;
        }
    }

    // Per position, the bodies that fit and agree with themselves; the
    // longer ones only where both kinds fit (a short body there is a prefix).
    struct Group {
        size_t i = 0;
        std::vector<uint32_t> sigs;
        std::vector<std::vector<Claim>> claims; // of each of sigs
        uint32_t nWords = 0;                    // of the first of sigs
        bool bOneName = false;                  // sigs are all of one name
        bool bShort = false;
        bool bNamed = false;
    };
    // In parts on the pool, each beginning at a position of its own.
    const size_t nGroupParts = PartsFor(found.size(), size_t{1} << 12);
    std::vector<size_t> partStarts(nGroupParts + 1, found.size());
    partStarts[0] = 0;
    for (size_t nPart = 1; nPart < nGroupParts; ++nPart) {
        size_t k = std::max(found.size() * nPart / nGroupParts, partStarts[nPart - 1]);
        while (k != 0 && k < found.size() && found[k].first == found[k - 1].first)
            ++k;
        partStarts[nPart] = k;
    }
    std::vector<std::vector<Group>> groupParts(nGroupParts);
    scheduler::RunWorkers(nGroupParts, [&](size_t nPart) {
        std::vector<Claim> own;
        for (size_t k = partStarts[nPart]; k < partStarts[nPart + 1];) {
            Group g;
            g.i = found[k].first;
            Group shorter;
            for (; k < found.size() && found[k].first == g.i; ++k)
                if (Resolve(found[k].second, g.i, own)) {
                    Group& to = m_sigs[found[k].second].nWords < kIndexedWords ? shorter : g;
                    to.sigs.push_back(found[k].second);
                    to.claims.push_back(own);
                }
            if (g.sigs.empty()) {
                g.sigs = std::move(shorter.sigs);
                g.claims = std::move(shorter.claims);
                g.bShort = true;
            }
            if (!g.sigs.empty()) {
                g.nWords = m_sigs[g.sigs.front()].nWords;
                g.bOneName = DistinctNames(g.sigs).size() == 1;
                groupParts[nPart].push_back(std::move(g));
            }
        }
    });
    std::vector<Group> groups;
    {
        size_t nGroups = 0;
        for (const std::vector<Group>& part : groupParts)
            nGroups += part.size();
        groups.reserve(nGroups);
        for (std::vector<Group>& part : groupParts)
            std::move(part.begin(), part.end(), std::back_inserter(groups));
    }
    // Unique names, the longest bodies first: a shorter one inside is not a function of its own.
    // Sorted with their lengths beside them: tens of thousands of groups, each
    // read through its pointer at every comparison, would cost a cache miss each.
    std::vector<std::pair<uint32_t, Group*>> unique;
    for (Group& g : groups)
        if (!g.bShort && g.bOneName)
            unique.emplace_back(g.nWords, &g);
    std::stable_sort(
        unique.begin(), unique.end(),
        [](const std::pair<uint32_t, Group*>& a, const std::pair<uint32_t, Group*>& b) { return a.first > b.first; });
    // Only bodies the program reaches: called, the entry point, or (below)
    // referred to by a body already named or lying against one. A library's
    // code in data (another program carried along) is reached from nowhere.
    // A long body that one name alone has is taken wherever it lies outside
    // such a program: a library linked whole keeps functions nothing calls,
    // and only the short bodies, two or three words, match by chance.
    for (const auto& [nWords, g] : unique) {
        const uint32_t nSig = g->sigs.front();
        const bool bReached =
            isCalled(g->i) || (m_sigs[nSig].nWords >= kUnreachedBody && !InEmbedded(m_embedded, AddressOf(g->i)));
        if (bReached && Free(g->i, m_sigs[nSig].nWords) && !Judge(g->claims.front()).bContradicts) {
            Accept(nSig, g->i, std::move(g->claims.front()));
            g->bNamed = true;
        }
    }

    // Until nothing changes: the bodies the named ones call (short ones
    // included), and those their callers, callees, data or neighbours
    // decide. Each acceptance queues what it may decide: the addresses its
    // relocations name and the groups beside it; a full pass over the
    // groups still waiting ends each round, for what agreement with names
    // now known decides.
    // groups are in index order: the group at an index, or the first behind it.
    auto groupFrom = [&](size_t i) {
        return static_cast<size_t>(
            std::lower_bound(groups.begin(), groups.end(), i, [](const Group& g, size_t n) { return g.i < n; }) -
            groups.begin());
    };
    auto tryGroup = [&](Group& g) {
        if (g.bNamed || BodyAt(g.i))
            return false;
        std::vector<uint32_t> keep;
        // A named body's relocation gives one of them this address.
        for (const uint32_t nSig : g.sigs)
            if (Claimed(nSig, AddressOf(g.i)))
                keep.push_back(nSig);
        if (keep.empty()) {
            if (!isCalled(g.i) && !Adjacent(g.i, g.nWords))
                return false;
            for (size_t n = 0; n < g.sigs.size(); ++n) {
                const uint32_t nSig = g.sigs[n];
                const std::vector<Claim>& own = g.claims[n];
                const Verdict v = Judge(own);
                // A short body that is called needs its references to
                // agree, unless it is exact in three words or more (the
                // system calls' stubs, which refer to nothing).
                if (!v.bContradicts && (v.bAgrees || !g.bShort || (own.empty() && Exact(nSig))))
                    keep.push_back(nSig);
            }
        }
        // Several names for one body wait: a body named later may decide them.
        if (keep.empty() || DistinctNames(keep).size() != 1 || !Free(g.i, m_sigs[keep.front()].nWords))
            return false;
        const size_t n = static_cast<size_t>(std::find(g.sigs.begin(), g.sigs.end(), keep.front()) - g.sigs.begin());
        Accept(keep.front(), g.i, std::move(g.claims[n]));
        g.bNamed = true;
        return true;
    };
    std::vector<size_t> work; // groups to try again
    auto queueAround = [&](size_t i) {
        const size_t k = groupFrom(i);
        if (k > 0)
            work.push_back(k - 1);
        if (k < groups.size())
            work.push_back(k);
        if (k + 1 < groups.size())
            work.push_back(k + 1);
    };
    for (bool bChanged = true; bChanged;) {
        bChanged = false;
        while (!m_newClaims.empty() || !work.empty()) {
            while (!m_newClaims.empty()) {
                const Claim c = m_newClaims.back();
                m_newClaims.pop_back();
                const size_t i = IndexOf(c.nAddress);
                if (i == kNone || m_byName[c.nName].empty() || BodyAt(i))
                    continue;
                for (const uint32_t nSig : m_byName[c.nName]) {
                    std::vector<Claim> own;
                    if (Matches(nSig, i) && Free(i, m_sigs[nSig].nWords) && Resolve(nSig, i, own) &&
                        !Judge(own).bContradicts) {
                        Accept(nSig, i, std::move(own));
                        queueAround(i);
                        break;
                    }
                }
                const size_t k = groupFrom(i);
                if (k < groups.size() && groups[k].i == i)
                    work.push_back(k);
            }
            if (!work.empty()) {
                const size_t k = work.back();
                work.pop_back();
                if (tryGroup(groups[k]))
                    queueAround(groups[k].i);
            }
        }
        for (size_t k = 0; k < groups.size(); ++k)
            if (tryGroup(groups[k])) {
                queueAround(groups[k].i);
                bChanged = true;
            }
    }

    // The names: bodies first, then what their relocations name where no body stands.
    std::vector<LibraryName> out;
    LibraryMatchReport report;
    report.bodiesPerLibrary.assign(m_set.Libraries().size(), 0);
    std::unordered_map<uint32_t, uint32_t> bodyNames; // name -> accepted bodies
    const std::vector<std::pair<size_t, const Body*>> bodies = BodiesInOrder();
    for (const auto& [i, pBody] : bodies)
        ++bodyNames[m_sigs[pBody->nSig].nName];
    for (const auto& [i, pBody] : bodies) {
        const sig::Signature& s = m_sigs[pBody->nSig];
        const uint32_t nAddress = AddressOf(i);
        if (user.addresses.count(nAddress) != 0 || user.names.count(m_set.Text(s.nName)) != 0)
            continue;
        out.push_back({nAddress, m_set.Text(s.nName), true, s.nLibrary});
        ++report.bodiesPerLibrary[s.nLibrary];
    }
    std::map<uint32_t, std::vector<Claim>> refs; // address -> claims, where no body was accepted
    for (const auto& [i, pBody] : bodies)
        for (const Claim& c : pBody->claims) {
            const size_t j = IndexOf(c.nAddress);
            if (j == kNone || !BodyAt(j))
                refs[c.nAddress].push_back(c);
        }
    std::unordered_map<uint32_t, uint32_t> refNames; // name -> addresses it is claimed at
    for (auto& [nAddress, list] : refs) {
        std::sort(list.begin(), list.end(), [](const Claim& a, const Claim& b) { return a.nName < b.nName; });
        list.erase(
            std::unique(list.begin(), list.end(), [](const Claim& a, const Claim& b) { return a.nName == b.nName; }),
            list.end());
        if (list.size() == 1)
            ++refNames[list.front().nName];
    }
    for (const auto& [nAddress, list] : refs) {
        if (list.size() != 1) {
            ++report.nConflicts;
            continue;
        }
        const Claim& c = list.front();
        // A name claimed for two addresses, or one a body already has, is in doubt.
        if (refNames[c.nName] != 1 || bodyNames.count(c.nName) != 0)
            continue;
        if (user.addresses.count(nAddress) != 0 || user.names.count(m_set.Text(c.nName)) != 0)
            continue;
        out.push_back({nAddress, m_set.Text(c.nName), false, 0});
        ++(c.kind == sig::RefKind::Call ? report.nFunctionsByReference : report.nDataByReference);
    }
    for (const Group& g : groups) {
        if (g.bNamed || BodyAt(g.i) || g.bOneName)
            continue;
        LibraryMatchReport::Ambiguous a;
        a.nAddress = AddressOf(g.i);
        for (const uint32_t n : DistinctNames(g.sigs))
            a.names.push_back(m_set.Text(n));
        report.ambiguous.push_back(std::move(a));
    }
    report.bHasGp = m_bHasGp;
    report.nGp = m_nGp;
    std::sort(out.begin(), out.end(),
              [](const LibraryName& a, const LibraryName& b) { return a.nAddress < b.nAddress; });
    if (pReport != nullptr)
        *pReport = std::move(report);
    // Kept with the matcher: the caller frees them where that costs it nothing.
    m_pLeftovers = std::make_shared<std::tuple<std::vector<Part>, std::vector<std::pair<size_t, uint32_t>>,
                                               decltype(shortFound), std::vector<Group>, decltype(refs)>>(
        std::move(parts), std::move(found), std::move(shortFound), std::move(groups), std::move(refs));
    return out;
}

} // namespace

SpanFacts StudySpan(const ImageView& view)
{
    SpanFacts facts;
    facts.view = view;
    if (view.pData != nullptr && view.nLength != 0 && view.nEnd >= view.nStart)
        facts.embedded = FindEmbeddedExecutables(view);
    return facts;
}

std::vector<LibraryName> MatchLibraries(const sig::SignatureSet& set, const SpanFacts& facts, const UserNames& user,
                                        LibraryMatchReport* pReport, MatchMemory* pMemory)
{
    const ImageView& view = facts.view;
    if (set.Empty() || view.pData == nullptr || view.nLength == 0 || view.nEnd < view.nStart)
        return {};
    auto pMatcher = std::make_shared<CMatcher>(set, facts);
    std::vector<LibraryName> out = pMatcher->Run(user, pReport);
    if (pMemory != nullptr)
        *pMemory = std::move(pMatcher);
    return out;
}

std::vector<LibraryName> MatchLibraries(const sig::SignatureSet& set, const ImageView& view, const UserNames& user,
                                        LibraryMatchReport* pReport)
{
    if (set.Empty())
        return {};
    return MatchLibraries(set, StudySpan(view), user, pReport);
}

} // namespace analysis
