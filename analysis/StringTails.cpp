// Strings that are the end of a longer one.
#include "analysis/StringTails.h"

#include "analysis/Instruction.h"

#include <algorithm>
#include <cstdint>

namespace analysis {

std::vector<StringTail> FindStringTails(const ImageView& view, const Result& result)
{
    // Code never stores to a literal: a store's base register that seems
    // to hold a string's address holds something else.
    auto isStore = [](uint32_t op) { return (op >= 0x28 && op <= 0x2E) || (op >= 0x38 && op <= 0x3E); };
    std::vector<uint32_t> targets;
    for (const DataRef& r : result.refs)
        if (r.kind != RefKind::Hi && !isStore(Op(view.Word(r.nAt))))
            targets.push_back(r.nTarget);
    for (const PointerWord& p : result.pointers)
        targets.push_back(p.nValue);
    std::sort(targets.begin(), targets.end());
    targets.erase(std::unique(targets.begin(), targets.end()), targets.end());

    // The linker merges strings only among strings, whose section ends in
    // zeros or the next section's tables and pointers: a run with other data
    // right behind it is a char array of text without its zero, and a place
    // the code addresses in it is the object behind (hexdigits, then a
    // struct whose first bytes read "%_").
    const uint64_t nImageEnd = uint64_t{view.nBase} + view.nLength;
    auto startsAt = [](const auto& list, uint64_t nAddress) {
        const auto it = std::lower_bound(list.begin(), list.end(), nAddress,
                                         [](const auto& v, uint64_t a) { return v.nAddress < a; });
        return it != list.end() && it->nAddress == nAddress;
    };
    // Four characters of text at nAddress, as an unreferenced string begins.
    auto textAt = [&](uint64_t nAddress) {
        for (uint64_t x = nAddress; x < nAddress + 4; ++x) {
            const uint8_t c = x < nImageEnd ? view.pData[x - view.nBase] : 0;
            if (!((c >= 0x20 && c < 0x7F) || c == '\n' || c == '\t'))
                return false;
        }
        return true;
    };
    auto amongStrings = [&](size_t k) {
        const uint64_t nEnd = uint64_t{result.strings[k].nAddress} + result.strings[k].nLength;
        return nEnd + 4 > nImageEnd || view.Word(static_cast<uint32_t>(nEnd)) == 0 || textAt(nEnd) ||
               startsAt(result.strings, nEnd) || startsAt(result.tables, nEnd) || startsAt(result.pointers, nEnd);
    };
    std::vector<StringTail> tails;
    auto t = targets.begin();
    for (size_t k = 0; k < result.strings.size(); ++k) {
        const StringRun& s = result.strings[k];
        // The run holds one string: its text, then its zero and the padding.
        // A run lies inside the image: the analysis found its bytes there.
        uint32_t nZero = s.nAddress;
        while (nZero - s.nAddress < s.nLength && view.pData[nZero - view.nBase] != 0)
            ++nZero;
        t = std::upper_bound(t, targets.end(), s.nAddress);
        const bool bAmong = amongStrings(k);
        for (; t != targets.end() && *t < nZero; ++t)
            if (bAmong)
                tails.push_back({*t, s.nAddress});
    }
    return tails;
}

std::vector<StringRun> SplitAtTails(const std::vector<StringRun>& strings, const std::vector<StringTail>& tails)
{
    std::vector<StringRun> pieces;
    pieces.reserve(strings.size() + tails.size());
    auto t = tails.begin();
    for (const StringRun& s : strings) {
        uint32_t nFrom = s.nAddress;
        const uint32_t nEnd = s.nAddress + s.nLength;
        for (; t != tails.end() && t->nString == s.nAddress; ++t) {
            pieces.push_back({nFrom, t->nAddress - nFrom});
            nFrom = t->nAddress;
        }
        pieces.push_back({nFrom, nEnd - nFrom});
    }
    return pieces;
}

} // namespace analysis
