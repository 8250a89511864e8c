// Completion of %hi/%lo pairs from the code.
#include "analysis/PairCompletion.h"

#include "analysis/Instruction.h"
#include "analysis/RegisterTracker.h"

#include "platform/TwoThreads.h"

#include <algorithm>

namespace analysis {

namespace {

// How far the paths from one lui are followed, in words: a compiler puts
// the %lo near its lui, and the count bounds the work per lui.
constexpr int kReach = 1024;

// Span words from which the luis are looked at on two threads.
constexpr uint32_t kThreadedWords = 1u << 18;

struct Reader {
    const ImageView& image;
    const std::function<bool(uint32_t)>& isCode;
    uint32_t a, nLength; // the span

    bool Code(uint32_t nAddress) const
    {
        return (nAddress & 3) == 0 && nAddress - a < nLength && nLength - (nAddress - a) >= 4 && isCode(nAddress);
    }
    uint32_t Word(uint32_t nAddress) const { return image.Word(nAddress); }
};

// The words that first take the lui's register as their base on the paths
// from nLui, within reach, in the order found.
std::vector<uint32_t> FindLos(const Reader& in, uint32_t nLui, uint32_t r)
{
    std::vector<uint32_t> found, todo;
    // Each path start once: a loop ends where it began.
    auto follow = [&todo](uint32_t nTarget) {
        if (std::find(todo.begin(), todo.end(), nTarget) == todo.end())
            todo.push_back(nTarget);
    };
    // Whether a path ends at the word at nAt: a use (kept) or a new value.
    auto ends = [&](uint32_t nAt) {
        const uint32_t w = in.Word(nAt);
        if (CRegisterTracker::UsesAsBase(w, r)) {
            found.push_back(nAt);
            return true;
        }
        return DestReg(w) == r;
    };
    // A lui in a delay slot continues where its branch goes.
    const uint32_t nBefore = nLui - 4;
    FlowInfo before{};
    if (nLui > in.a && in.Code(nBefore))
        before = FlowOf(in.Word(nBefore), nBefore);
    switch (before.flow) {
    case Flow::None: follow(nLui + 4); break;
    case Flow::Branch:
        follow(before.nTarget);
        follow(nLui + 4);
        break;
    case Flow::BranchAlways:
    case Flow::Jump: follow(before.nTarget); break;
    case Flow::Call:
    case Flow::CallReg:
        if (CRegisterTracker::SurvivesCall(r))
            follow(nLui + 4);
        break;
    case Flow::JumpReg: break;
    }
    int budget = kReach;
    // Paths in the order they branch off, each to its end: the nearest
    // uses come first.
    for (size_t next = 0; next < todo.size() && budget > 0;) {
        uint32_t pc = todo[next++];
        while (budget-- > 0 && in.Code(pc) && !ends(pc)) {
            const FlowInfo f = FlowOf(in.Word(pc), pc);
            if (f.flow == Flow::None) {
                pc += 4;
                continue;
            }
            // The delay slot runs on every path.
            if (!in.Code(pc + 4) || ends(pc + 4))
                break;
            const bool bCall = f.flow == Flow::Call || f.flow == Flow::CallReg;
            if (f.flow == Flow::Branch || f.flow == Flow::BranchAlways || f.flow == Flow::Jump)
                follow(f.nTarget);
            if (f.flow != Flow::Branch && !(bCall && CRegisterTracker::SurvivesCall(r)))
                break;
            pc += 8;
        }
    }
    return found;
}

} // namespace

LargeList<DataRef> CompletePairs(const ImageView& image, const LargeList<DataRef>& refs,
                                 const std::function<bool(uint32_t)>& isCode)
{
    const uint32_t a = image.nBase + image.nStart;
    const uint32_t nLength = image.nEnd - image.nStart + 1;
    const Reader in{image, isCode, a, nLength};
    // The same window the analysis allows a pair's target: the image and
    // what may follow it (.bss).
    const uint64_t nImageEnd = uint64_t{image.nBase} + image.nLength;
    const uint64_t nTargetEnd = nImageEnd + std::max<uint64_t>(image.nLength, 0x100000);
    auto refAt = [&refs](uint32_t nAt) -> const DataRef* {
        auto it =
            std::lower_bound(refs.begin(), refs.end(), nAt, [](const DataRef& r, uint32_t v) { return r.nAt < v; });
        return it != refs.end() && it->nAt == nAt ? &*it : nullptr;
    };
    // The luis of [nFrom, nTo) (word indices from the span's first aligned
    // word) and what they pair with, in address order.
    const uint32_t nFirst = (a + 3) & ~3u;
    auto scan = [&](uint32_t nFrom, uint32_t nTo, std::vector<DataRef>& added) {
        // The luis come in address order: the references already known are
        // met with a cursor rather than a search each.
        size_t nRef = static_cast<size_t>(std::lower_bound(refs.begin(), refs.end(), nFirst + 4 * nFrom,
                                                           [](const DataRef& r, uint32_t v) { return r.nAt < v; }) -
                                          refs.begin());
        for (uint32_t k = nFrom; k < nTo; ++k) {
            const uint32_t x = nFirst + 4 * k;
            const uint32_t w = in.Word(x);
            if (!IsLui(w) || Rt(w) == 0)
                continue;
            // A %lo moves the address by less than 32 KiB either way: a lui
            // that cannot reach the window is a constant, not worth a walk.
            const uint64_t nHigh = uint64_t{Imm(w)} << 16;
            if (nHigh + 0x8000 <= image.nBase || nHigh >= nTargetEnd + 0x8000)
                continue;
            while (nRef < refs.size() && refs[nRef].nAt < x)
                ++nRef;
            if ((nRef < refs.size() && refs[nRef].nAt == x) || !isCode(x))
                continue;
            // Paths that meet again may lead to a use of another value of the
            // register: a %lo the analysis tied to this address is the best
            // evidence, else the first one found that forms a data address.
            const uint32_t r = Rt(w);
            uint32_t nLo = 0, nTarget = 0;
            bool bConfirmed = false;
            for (uint32_t nUse : FindLos(in, x, r)) {
                const uint32_t t = (Imm(w) << 16) + SImm(in.Word(nUse));
                const DataRef* lo = refAt(nUse);
                if (lo != nullptr && lo->kind == RefKind::Lo && lo->nTarget == t) {
                    nLo = nUse;
                    nTarget = t;
                    bConfirmed = true;
                    break;
                }
                if (lo == nullptr && nLo == 0 && t >= image.nBase && t < nTargetEnd) {
                    nLo = nUse;
                    nTarget = t;
                }
            }
            if (nLo == 0)
                continue;
            added.push_back({x, RefKind::Hi, nTarget});
            if (!bConfirmed)
                added.push_back({nLo, RefKind::Lo, nTarget});
        }
    };
    uint32_t nWords = 0;
    if (nFirst - a < nLength)
        nWords = (nLength - (nFirst - a)) / 4;
    // Each lui is looked at alone, reading only: two threads take a half each
    // of a span large enough to pay for the second, and the halves' findings
    // join in address order, as one thread would have found them.
    std::vector<DataRef> added, upper;
    const uint32_t nHalf = nWords >= kThreadedWords ? nWords / 2 : nWords;
    RunOnTwoThreads(
        nHalf < nWords, [&] { scan(0, nHalf, added); }, [&] { scan(nHalf, nWords, upper); }, [] {});
    added.insert(added.end(), upper.begin(), upper.end());
    LargeList<DataRef> all;
    all.reserve(refs.size() + added.size());
    std::sort(added.begin(), added.end(), [](const DataRef& p, const DataRef& q) { return p.nAt < q.nAt; });
    std::merge(refs.begin(), refs.end(), added.begin(), added.end(), std::back_inserter(all),
               [](const DataRef& p, const DataRef& q) { return p.nAt < q.nAt; });
    // Two luis may share a %lo the analysis did not know: one Lo is enough.
    all.erase(std::unique(all.begin(), all.end(), [](const DataRef& p, const DataRef& q) { return p.nAt == q.nAt; }),
              all.end());
    return all;
}

} // namespace analysis
