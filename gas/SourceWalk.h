// The walk over a span that every assembler source writer is driven by: its items in address
// order, the names they give, the parts the span is cut into for the threads.
#pragma once

#include "analysis/AnalysisResult.h"
#include "decoder/Decoder.h"
#include "decoder/Instruction.h"
#include "gas/GasWriter.h"
#include "platform/Scheduler.h"
#include "platform/TwoThreads.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace gas {

// How far from a name outside the span an address may lie to be written
// relative to it: within one object's reach.
constexpr uint32_t kNearOutside = 0x1000;

inline bool InSpan(uint32_t nAddress, uint32_t a, uint64_t e)
{
    return nAddress >= a && nAddress < e;
}

// Whether v lies within kNearOutside of one of the sorted addresses.
inline bool NearOneOf(const std::vector<uint32_t>& sorted, uint32_t v)
{
    const auto it = std::lower_bound(sorted.begin(), sorted.end(), v);
    return (it != sorted.end() && *it - v < kNearOutside) ||
           (it != sorted.begin() && v - *std::prev(it) < kNearOutside);
}

// Where a walk's item got its kind: a region of the plan (the .def), one of
// the analysis' strings, jump tables or pointer words, a word or bytes the
// walk decided on its own.
enum class ItemFrom : uint8_t { Region, String, Table, Pointer, Word, Bytes };

// How the walk decides the words no region, string, table or pointer word
// covers. The source guesses beyond the analysis where a guess keeps the
// code linkable elsewhere (a call into a function, a word that holds an
// address); a writer that describes the analysis (the suggested .def) takes
// its word kinds as they are.
enum class Fill : uint8_t { Source, Analysis };

// Walks [a, e) by items, in address order, and hands each to the writer.
struct Walk {
    const analysis::ImageView& image;
    const analysis::Result& result;
    const std::vector<ForcedRegion>& regions;
    uint32_t a;
    uint64_t e; // one past the span's last byte: 2^32 for a span that ends at FFFFFFFF
    // Addresses outside the span that %hi/%lo pairs name, sorted.
    std::vector<uint32_t> outside;
    // The analysis' strings, cut where a shorter one that ends them begins.
    std::vector<analysis::StringRun> strings;
    // An overlay's: the addresses in its main program that main's files name, sorted.
    std::vector<uint32_t> mainNames = {};
    const uint8_t* Bytes(uint32_t nAddress) const { return image.pData + (nAddress - image.nBase); }
    uint32_t Word(uint32_t nAddress) const { return image.Word(nAddress); }
    bool IsCodeWord(uint32_t nAddress) const
    {
        const uint32_t i = (nAddress - result.nFirstWord) / 4;
        if (nAddress < result.nFirstWord || i >= result.words.size())
            return true;
        return result.words[i] == analysis::WordKind::Code;
    }

    // A data word the analysis did not make a pointer that still holds an
    // address no constant would: an instruction of a function in the span
    // (a jump table or a table of handlers it missed), or a place outside
    // the span near one that code addresses by name (a field of a .bss
    // object). Written as a symbol, it moves
    // with the code; a constant that happened to match would not change a
    // byte where the span stays put.
    bool HoldsAddress(uint32_t v) const
    {
        if (InSpan(v) && (v & 3) == 0 && e - v >= 4) {
            const auto& f = result.functions;
            auto it = std::upper_bound(f.begin(), f.end(), v,
                                       [](uint32_t x, const analysis::Function& g) { return x < g.nStart; });
            return it != f.begin() && v < std::prev(it)->nEnd && IsCodeWord(v);
        }
        // The main program's own name (an overlay's table of main's handlers).
        if (!mainNames.empty() && std::binary_search(mainNames.begin(), mainNames.end(), v))
            return true;
        // Near a name there (a field of an object code names).
        return NearOneOf(outside, v);
    }
    bool InSpan(uint32_t v) const { return v - a < e - a; }
    // What the analysis made of the word at nAddress, code only where it
    // looked and found code.
    bool IsAnalysedCode(uint32_t nAddress) const
    {
        const uint32_t i = (nAddress - result.nFirstWord) / 4;
        return nAddress >= result.nFirstWord && i < result.words.size() && result.words[i] == analysis::WordKind::Code;
    }
    // A data word that is a jal or j to the start of a function: code of a
    // function the analysis did not find, kept as the instruction so that
    // its target moves with the span.
    bool CallsFunction(uint32_t x) const
    {
        const uint32_t w = Word(x);
        if ((w >> 26) != 2 && (w >> 26) != 3)
            return false;
        const uint32_t t = mips::JumpTarget(w, x);
        const auto& f = result.functions;
        auto it = std::lower_bound(f.begin(), f.end(), t,
                                   [](const analysis::Function& g, uint32_t v) { return g.nStart < v; });
        return it != f.end() && it->nStart == t && InSpan(t);
    }

    template <typename List, typename Key>
    static size_t FirstEndingAfter(const List& list, uint32_t nAddress, Key end)
    {
        return static_cast<size_t>(
            std::partition_point(list.begin(), list.end(), [&](const auto& v) { return end(v) <= nAddress; }) -
            list.begin());
    }

    // The data item that x, a 16-byte boundary inside the span, lies inside
    // of (not at its start), where its lines may not begin at every aligned
    // address: a region of the .def that is not code, or a string. The kinds
    // take precedence as in ForEachItem, which clips a string to the regions.
    bool DataItemAround(uint32_t x, uint32_t& nItem, uint64_t& nEnd, DataKind& kind) const
    {
        const uint64_t nSpanEnd = e;
        const size_t r = FirstEndingAfter(regions, x, [](const ForcedRegion& v) { return uint64_t{v.nLast} + 1; });
        if (r < regions.size() && regions[r].nFirst <= x) {
            if (regions[r].bCode || regions[r].nFirst == x)
                return false;
            nItem = regions[r].nFirst;
            nEnd = std::min<uint64_t>(uint64_t{regions[r].nLast} + 1, nSpanEnd);
            kind = regions[r].kind;
            return true;
        }
        const size_t s = FirstEndingAfter(strings, x, [](const auto& v) { return uint64_t{v.nAddress} + v.nLength; });
        if (s == strings.size() || strings[s].nAddress >= x)
            return false;
        nItem = strings[s].nAddress;
        if (r > 0 && regions[r - 1].nLast >= nItem)
            nItem = regions[r - 1].nLast + 1; // the string's item begins behind the region before it
        uint64_t nStringEnd = std::min<uint64_t>(uint64_t{strings[s].nAddress} + strings[s].nLength, nSpanEnd);
        if (r < regions.size())
            nStringEnd = std::min<uint64_t>(nStringEnd, regions[r].nFirst);
        if (nItem >= x)
            return false;
        nEnd = nStringEnd;
        kind = DataKind::String;
        return true;
    }

    // Calls fn(address, isCode, kind, length) for every item of [from, to);
    // to is a 16-byte boundary, a line's start inside a data item (see
    // DataItemAround), or the span's end.
    template <typename Fn>
    void ForEachItem(Fn fn, uint32_t from, uint64_t to) const
    {
        ForEachItemFrom<Fill::Source>(
            [&fn](uint32_t x, bool bCode, DataKind kind, uint32_t n, ItemFrom /*origin*/) { fn(x, bCode, kind, n); },
            from, to);
    }

    // As ForEachItem, fn(address, isCode, kind, length, origin) with the
    // words outside the plan's and the analysis' lists decided as fill says.
    template <Fill fill, typename Fn>
    void ForEachItemFrom(Fn fn, uint32_t from, uint64_t to) const
    {
        const auto& tables = result.tables;
        const auto& pointers = result.pointers;
        size_t r = FirstEndingAfter(regions, from, [](const ForcedRegion& v) { return uint64_t{v.nLast} + 1; });
        size_t s = FirstEndingAfter(strings, from,
                                    [](const analysis::StringRun& v) { return uint64_t{v.nAddress} + v.nLength; });
        size_t t = FirstEndingAfter(
            tables, from, [](const analysis::JumpTable& v) { return uint64_t{v.nAddress} + 4ull * v.nCount; });
        size_t q =
            FirstEndingAfter(pointers, from, [](const analysis::PointerWord& v) { return uint64_t{v.nAddress} + 1; });
        // Counted in 64 bits: a span may end at FFFFFFFF, where one past its
        // last byte is 2^32. The items' own addresses and lengths fit 32.
        const uint64_t nStop = to;
        const auto item = [&fn](uint64_t x, bool bCode, DataKind kind, uint64_t n, ItemFrom origin) {
            fn(static_cast<uint32_t>(x), bCode, kind, static_cast<uint32_t>(n), origin);
        };
        for (uint64_t x = from; x < nStop;) {
            while (r < regions.size() && regions[r].nLast < x)
                ++r;
            if (r < regions.size() && regions[r].nFirst <= x) {
                const uint64_t nEnd = std::min<uint64_t>(uint64_t{regions[r].nLast} + 1, nStop);
                if (regions[r].bCode) {
                    for (; x < nEnd;) {
                        if ((x & 3) == 0 && x + 4 <= nEnd) {
                            item(x, true, DataKind::Words, 4, ItemFrom::Region);
                            x += 4;
                        } else {
                            const uint64_t k = std::min<uint64_t>(nEnd - x, 4 - (x & 3));
                            item(x, false, DataKind::Bytes, k, ItemFrom::Region);
                            x += k;
                        }
                    }
                } else {
                    item(x, false, regions[r].kind, nEnd - x, ItemFrom::Region);
                    x = nEnd;
                }
                continue;
            }
            uint64_t nLimit = nStop;
            if (r < regions.size())
                nLimit = std::min<uint64_t>(nLimit, regions[r].nFirst);
            while (s < strings.size() && uint64_t{strings[s].nAddress} + strings[s].nLength <= x)
                ++s;
            if (s < strings.size() && strings[s].nAddress <= x) {
                const uint64_t nEnd = std::min<uint64_t>(uint64_t{strings[s].nAddress} + strings[s].nLength, nLimit);
                item(x, false, DataKind::String, nEnd - x, ItemFrom::String);
                x = nEnd;
                continue;
            }
            if (s < strings.size())
                nLimit = std::min<uint64_t>(nLimit, strings[s].nAddress);
            while (t < tables.size() && uint64_t{tables[t].nAddress} + 4ull * tables[t].nCount <= x)
                ++t;
            if (t < tables.size() && tables[t].nAddress <= x) {
                const uint64_t nEnd =
                    std::min<uint64_t>(uint64_t{tables[t].nAddress} + 4ull * tables[t].nCount, nLimit);
                item(x, false, DataKind::Pointers, nEnd - x, ItemFrom::Table);
                x = nEnd;
                continue;
            }
            if (t < tables.size())
                nLimit = std::min<uint64_t>(nLimit, tables[t].nAddress);
            if ((x & 3) != 0 || nLimit - x < 4) {
                const uint64_t k = std::min<uint64_t>(nLimit - x, (x & 3) != 0 ? 4 - (x & 3) : 4);
                item(x, false, DataKind::Bytes, k, ItemFrom::Bytes);
                x += k;
                continue;
            }
            // Up to the next region, string or table: whole words, most of
            // the span. Asked again for every word, the checks above cost
            // as much as the word's own decision.
            const uint64_t nWordsEnd = x + ((nLimit - x) & ~uint64_t{3});
            for (; x != nWordsEnd; x += 4) {
                const auto w = static_cast<uint32_t>(x);
                while (q < pointers.size() && pointers[q].nAddress < w)
                    ++q;
                if (q < pointers.size() && pointers[q].nAddress == w)
                    fn(w, false, DataKind::Pointers, 4u, ItemFrom::Pointer);
                else if constexpr (fill == Fill::Analysis)
                    fn(w, IsAnalysedCode(w), DataKind::Words, 4u, ItemFrom::Word);
                else if (IsCodeWord(w) || CallsFunction(w))
                    fn(w, true, DataKind::Words, 4u, ItemFrom::Word);
                else
                    fn(w, false, HoldsAddress(Word(w)) ? DataKind::Pointers : DataKind::Words, 4u, ItemFrom::Word);
            }
        }
    }
};

// The span cut into parts of about nPart bytes each, written on as many
// threads as the scheduler gives (platform/Scheduler.h): one thread writes
// about a third of what the listing's passes do per word, so a single one
// could not keep up with them.
class CParts {
public:
    // The parts were made by up to eight threads before they came from the
    // scheduler, and more did not help on a busy machine (bench/README.md,
    // "Threads"): the text goes into one file, which takes one
    // write at a time.
    static constexpr size_t kMostThreads = 8;

    // cut(x): where the part meant to begin at x, a 16-byte boundary, begins.
    template <typename Cut>
    CParts(uint32_t a, uint64_t e, uint64_t nPart, Cut cut)
    {
        const uint64_t nCount = (e - a + nPart - 1) / nPart;
        m_cuts.reserve(nCount + 1);
        m_cuts.push_back(a);
        for (uint64_t k = 1; k < nCount; ++k) {
            const uint32_t x = (a & ~15u) + static_cast<uint32_t>(k * nPart);
            m_cuts.push_back(std::max<uint64_t>(m_cuts.back(), cut(x)));
        }
        m_cuts.push_back(e);
        m_nCount = m_cuts.size() - 1;
        m_nThreads = std::min<size_t>({scheduler::Threads(), kMostThreads, m_nCount});
    }
    size_t Count() const { return m_nCount; }
    size_t SlotCount() const { return 2 * m_nThreads; }
    // A part begins inside the span; the last ends at its end, 2^32 at the top.
    uint32_t From(size_t i) const { return static_cast<uint32_t>(m_cuts[i]); }
    uint64_t To(size_t i) const { return m_cuts[i + 1]; }

    // fn(i) for every part, on all threads. An exception (out of memory)
    // stops the parts not yet begun and is thrown here once all have ended.
    template <typename Fn>
    void Each(Fn fn) const
    {
        std::atomic<size_t> next{0};
        scheduler::RunWorkers(
            m_nThreads,
            [&](size_t) {
                for (size_t i; (i = next++) < m_nCount;)
                    fn(i);
            },
            [&] { next = m_nCount; });
    }

    // make(i, slot) for every part on the threads, at most SlotCount() parts
    // ahead of the calling thread, which hands the parts' slots to
    // write(slot) in order, and makes the next part itself while the one it
    // is to write is not made. False once a write failed (the rest is still
    // made, not written).
    template <typename Make, typename Write>
    bool InOrder(Make make, Write write) const
    {
        const size_t nSlots = SlotCount();
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<char> done(m_nCount, 0);
        size_t nWritten = 0;
        size_t next = 0;
        bool bHalted = false; // a make threw: it is thrown from here
        // Claims the next part within the slots, or none (m_nCount).
        auto claim = [&](std::unique_lock<std::mutex>& lock, bool bWait) {
            if (bWait)
                changed.wait(lock, [&] { return next >= m_nCount || bHalted || next < nWritten + nSlots; });
            if (next >= m_nCount || bHalted || next >= nWritten + nSlots)
                return m_nCount;
            return next++;
        };
        auto makeOne = [&](std::unique_lock<std::mutex>& lock, size_t i) {
            lock.unlock();
            make(i, i % nSlots);
            lock.lock();
            done[i] = 1;
            changed.notify_all();
        };
        bool bOk = true;
        scheduler::RunWorkers(
            m_nThreads,
            [&](size_t k) {
                std::unique_lock lock(mutex);
                if (k != 0) {
                    for (size_t i; (i = claim(lock, true)) < m_nCount;)
                        makeOne(lock, i);
                    return;
                }
                for (size_t i = 0; i < m_nCount; ++i) {
                    while (done[i] == 0 && !bHalted) {
                        if (const size_t j = claim(lock, false); j < m_nCount)
                            makeOne(lock, j);
                        else
                            changed.wait(lock, [&] {
                                return done[i] != 0 || bHalted || (next < m_nCount && next < nWritten + nSlots);
                            });
                    }
                    if (bHalted)
                        return;
                    lock.unlock();
                    bOk = bOk && write(i % nSlots);
                    lock.lock();
                    nWritten = i + 1;
                    changed.notify_all();
                }
            },
            [&] {
                std::lock_guard lock(mutex);
                bHalted = true;
                changed.notify_all();
            });
        return bOk;
    }

    // make(i, text) for every part on the worker threads, each part then
    // written by its own thread with write(text, offset) at its place, which
    // is known once the part before it has taken its own. The copying into
    // the file, about as much work as making the text, is thus shared by the
    // threads instead of falling to one. Returns 0 or the first failed
    // write's error number; no part behind a failed one takes a place.
    template <typename Make, typename Write>
    int InPlace(uint64_t nOffset, Make make, Write write) const
    {
        std::mutex mutex;
        std::condition_variable placed;
        size_t nPlaced = 0;
        int nErrno = 0;
        std::atomic<size_t> next{0};
        CFirstFailure failure;
        auto worker = [&] {
            CText text;
            for (size_t i; (i = next++) < m_nCount;) {
                text.clear();
                // Out of memory stops every thread as a failed write does,
                // and is thrown from here for the front end to report.
                if (failure.Run([&] { make(i, text); })) {
                    std::lock_guard lock(mutex);
                    if (nErrno == 0)
                        nErrno = ENOMEM;
                    placed.notify_all();
                    return;
                }
                uint64_t nAt;
                {
                    std::unique_lock lock(mutex);
                    placed.wait(lock, [&] { return nPlaced == i || nErrno != 0; });
                    if (nErrno != 0)
                        return;
                    nAt = nOffset;
                    nOffset += text.size();
                    ++nPlaced;
                }
                placed.notify_all();
                if (const int n = write(text, nAt)) {
                    std::lock_guard lock(mutex);
                    if (nErrno == 0)
                        nErrno = n;
                    placed.notify_all();
                    return;
                }
            }
        };
        scheduler::RunWorkers(m_nThreads, [&](size_t) { worker(); });
        failure.Rethrow();
        return nErrno;
    }

private:
    std::vector<uint64_t> m_cuts; // part i is [m_cuts[i], m_cuts[i + 1])
    size_t m_nCount = 0;
    size_t m_nThreads = 1;
};

// Span bytes per part: the names' parts are few, so that their sorted runs
// merge quickly; the text's are small (see where they are made).
constexpr uint64_t kNamePart = 1u << 18;
constexpr uint64_t kTextPart = 1u << 14;

// The %hi references that no %lo of the same address follows in their own
// section: ld pairs a %hi with a %lo of its section only ("can't find
// matching LO16") and links it wrong otherwise. sectionOf(x) names the
// section of the word at x; only targets with a reference where
// mayStraddle(x) holds are looked at.
template <typename SectionOf, typename MayStraddle>
std::vector<uint32_t> LoneHis(const analysis::LargeList<analysis::DataRef>& refs, SectionOf sectionOf,
                              MayStraddle mayStraddle)
{
    std::vector<uint32_t> targets;
    for (const analysis::DataRef& r : refs)
        if (r.kind != analysis::RefKind::GpRel && mayStraddle(r.nAt))
            targets.push_back(r.nTarget);
    std::vector<uint32_t> lone;
    if (targets.empty())
        return lone;
    std::sort(targets.begin(), targets.end());
    targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
    auto watched = [&targets](uint32_t t) { return std::binary_search(targets.begin(), targets.end(), t); };
    std::vector<std::pair<uint32_t, uint32_t>> los; // target, the section of a %lo of it
    for (const analysis::DataRef& r : refs)
        if (r.kind == analysis::RefKind::Lo && watched(r.nTarget))
            los.emplace_back(r.nTarget, sectionOf(r.nAt));
    std::sort(los.begin(), los.end());
    for (const analysis::DataRef& r : refs)
        if (r.kind == analysis::RefKind::Hi && watched(r.nTarget) &&
            !std::binary_search(los.begin(), los.end(), std::make_pair(r.nTarget, sectionOf(r.nAt))))
            lone.push_back(r.nAt);
    return lone; // in address order, as the references are
}

// What every writer of a span's source reads: the walk, the completed
// %hi/%lo pairs, the names, the objects a reference may point into.
struct SourceModel {
    SourceModel(const analysis::ImageView& image, const analysis::Result& result,
                const std::vector<ForcedRegion>& regions);
    Layout layout;
    Walk walk;
    analysis::LargeList<analysis::DataRef> refs;
    CSymbols symbols; // frozen
    std::vector<Object> objects;
    // Sorted addresses that jumps and calls reach through a global name
    // (see CGasWriter::SetJumpGlobals).
    std::vector<uint32_t> globals;
};

// Pairs the references and names every address the source needs a name for:
// the user's first (they win), functions, strings, tables, data references,
// and the destinations and pointed-at places the walk finds, on the threads.
void BuildSourceModel(SourceModel& model, const std::vector<std::pair<uint32_t, std::string>>& userNames);

} // namespace gas
