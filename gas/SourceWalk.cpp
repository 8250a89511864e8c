// The names and pairs of a span's source, made once for whichever writer walks it.
#include "gas/SourceWalk.h"

#include "analysis/PairCompletion.h"
#include "analysis/StringTails.h"
#include "gas/GasSyntax.h"

#include <optional>

namespace gas {

namespace {

Layout SpanLayout(const analysis::ImageView& image)
{
    return {image.nBase + image.nStart, image.nEnd - image.nStart + 1, image.bLittleEndian};
}

// A data object whose words all hold code addresses is a table of jump
// destinations or handlers: named jtbl_, it is what m2c takes a switch's
// table for. The object runs from its name to the next one, and is a table
// where it begins with two or more such words of one run (the runs in
// address order, a run cut where the parts were) and holds nothing but
// zero words behind them (padding, or the table's end; m2c stops reading a
// table at a word that names nothing). One such word alone is a pointer.
// A user's name stays, but not a data name of the generated form for its
// own address: the split's names come from the suggested .def, which
// writes those for every object it does not know as a table.
void NameCodeTables(CSymbols& symbols, const Walk& walk,
                    const std::vector<std::vector<std::pair<uint32_t, uint64_t>>>& partRuns)
{
    std::vector<std::pair<uint32_t, uint64_t>> runs;
    for (const auto& list : partRuns)
        for (const auto& run : list)
            if (!runs.empty() && runs.back().second == run.first)
                runs.back().second = run.second;
            else
                runs.push_back(run);
    const SymbolList& all = symbols.All();
    auto zerosUpTo = [&walk](uint64_t x, uint64_t nEnd) {
        for (; x < nEnd; x += 4)
            if (walk.Word(static_cast<uint32_t>(x)) != 0 || walk.IsCodeWord(static_cast<uint32_t>(x)))
                return false;
        return true;
    };
    auto dataName = [](uint32_t nAddress) {
        std::string strName(kGeneratedPrefixes[static_cast<size_t>(SymbolKind::Data)]);
        AppendHex8(strName, nAddress);
        return strName;
    };
    for (const auto& [nFrom, nTo] : runs)
        for (size_t i = symbols.LowerBound(nFrom); i < all.size() && all[i].nAddress < nTo; ++i) {
            const Symbol& s = all[i];
            const uint64_t nEnd = i + 1 < all.size() ? std::min<uint64_t>(all[i + 1].nAddress, walk.e) : walk.e;
            const bool bGenerated = s.nUser == 0 ? s.kind == SymbolKind::Data : symbols.Name(s) == dataName(s.nAddress);
            if (bGenerated && !s.bFunction && (s.nAddress & 3) == 0 && std::min(nEnd, nTo) - s.nAddress >= 8 &&
                (nEnd & 3) == 0 && zerosUpTo(nTo, nEnd))
                symbols.SetKind(i, SymbolKind::JumpTable);
        }
}

} // namespace

SourceModel::SourceModel(const analysis::ImageView& image, const analysis::Result& result,
                         const std::vector<ForcedRegion>& regions)
    : layout(SpanLayout(image)), walk{image,
                                      result,
                                      regions,
                                      layout.nStart,
                                      layout.End(),
                                      {},
                                      analysis::SplitAtTails(result.strings, result.stringTails)}
{
}

void BuildSourceModel(SourceModel& model, const std::vector<std::pair<uint32_t, std::string>>& userNames)
{
    Walk& walkOwn = model.walk;
    model.refs =
        CompletePairs(walkOwn.image, walkOwn.result.refs, [&walkOwn](uint32_t x) { return walkOwn.IsCodeWord(x); });
    for (const analysis::DataRef& r : model.refs)
        if (r.kind != analysis::RefKind::GpRel && !walkOwn.InSpan(r.nTarget))
            walkOwn.outside.push_back(r.nTarget);
    std::sort(walkOwn.outside.begin(), walkOwn.outside.end());
    walkOwn.outside.erase(std::unique(walkOwn.outside.begin(), walkOwn.outside.end()), walkOwn.outside.end());

    CSymbols& symbols = model.symbols;
    std::vector<Object>& objects = model.objects;
    const Walk& walk = model.walk;
    const analysis::Result& result = walk.result;
    const analysis::LargeList<analysis::DataRef>& refs = model.refs;
    const uint32_t a = walk.a;
    const uint64_t e = walk.e;
    const uint32_t nLength = model.layout.nLength;
    const analysis::ImageView& image = walk.image;
    for (const auto& [nAddress, strName] : userNames)
        symbols.AddUser(nAddress, strName);
    for (const analysis::Function& f : result.functions)
        symbols.AddFunction(f.nStart, f.nEnd);
    for (const analysis::StringRun& s : walk.strings) {
        symbols.Add(s.nAddress, SymbolKind::Data);
        objects.push_back({s.nAddress, s.nAddress + s.nLength});
    }
    for (const analysis::JumpTable& t : result.tables) {
        symbols.Add(t.nAddress, SymbolKind::JumpTable);
        objects.push_back({t.nAddress, t.nAddress + 4 * t.nCount});
    }
    std::sort(objects.begin(), objects.end(), [](const Object& x, const Object& y) { return x.nStart < y.nStart; });
    auto insideObject = [&objects](uint32_t nAddress) {
        auto it = std::upper_bound(objects.begin(), objects.end(), nAddress,
                                   [](uint32_t v, const Object& o) { return v < o.nStart; });
        return it != objects.begin() && nAddress > std::prev(it)->nStart && nAddress < std::prev(it)->nEnd;
    };
    // A %hi and its %lo name the same address, mostly one right behind the
    // other: the name is added once for the two (Freeze would drop the copy
    // after sorting it).
    // An overlay's reference into its main program is written relative to
    // main's own name near it (given among the user's), not under a name of
    // the overlay's: what the overlay names is main's symbol, resolved from
    // main's build.
    std::vector<uint32_t> mainNames;
    for (const auto& [nAddress, strName] : userNames)
        if (nAddress >= image.nMainFirst && nAddress < image.nMainEnd)
            mainNames.push_back(nAddress);
    std::sort(mainNames.begin(), mainNames.end());
    walkOwn.mainNames = mainNames;
    auto nearMainName = [&mainNames](uint32_t nAddress) {
        auto it = std::upper_bound(mainNames.begin(), mainNames.end(), nAddress);
        return it != mainNames.begin() && nAddress - *std::prev(it) < kNearOutside;
    };
    std::optional<uint32_t> lastData;
    for (const analysis::DataRef& r : refs)
        if (r.nTarget != lastData && !insideObject(r.nTarget) && !nearMainName(r.nTarget)) {
            symbols.Add(r.nTarget, SymbolKind::Data);
            lastData = r.nTarget;
        }
    // Pointer words and table entries get names for what they point at,
    // decided while walking, as do branch and jump destinations; each part
    // of the span collects its own.
    const uint64_t nHeadEnd = CGasWriter::HeadEnd(Layout{a, nLength, image.bLittleEndian});
    const CParts parts(a, e, kNamePart, [](uint32_t x) { return x; });
    std::vector<std::vector<std::pair<uint32_t, SymbolKind>>> found(parts.Count());
    std::vector<std::vector<uint32_t>> jumpedTo(parts.Count());
    // Runs of pointer words that all hold code addresses of the span, each
    // [from, to): the tables among them are named once the names are known.
    std::vector<std::vector<std::pair<uint32_t, uint64_t>>> codeRuns(parts.Count());
    parts.Each([&](size_t i) {
        auto& out = found[i];
        out.reserve((parts.To(i) - parts.From(i)) / 16);
        walk.ForEachItem(
            [&](uint32_t x, bool bCode, DataKind kind, uint32_t n) {
                if (bCode) {
                    const uint32_t w = walk.Word(x);
                    if (!CInstruction::MayHaveTarget(w))
                        return;
                    uint32_t nTarget = 0;
                    const TargetKind targetKind = CInstruction(w, x).Target(nTarget);
                    // Branch and jump destinations outside the span are
                    // named too, relative to it: GNU as takes no numeric
                    // branch destination, and a named one moves with the span.
                    if (targetKind == TargetKind::Branch || targetKind == TargetKind::Jump)
                        out.emplace_back(nTarget, SymbolKind::Local);
                    else if (targetKind == TargetKind::Call)
                        out.emplace_back(nTarget, SymbolKind::Function);
                    // A jump's relocation against a local name carries the
                    // offset into the name's section in its 26 bits, which
                    // holds no place before the span nor one 256 MiB past
                    // it, nor one before .Lspan in a head that begins off a
                    // word boundary: such a destination is reached through a
                    // global name, which ld resolves itself.
                    const bool bFar = InSpan(nTarget, a, e) ? (a & 3) != 0 && nTarget < nHeadEnd
                                                            : nTarget < a || nTarget - a >= (1u << 28) - 16;
                    if ((targetKind == TargetKind::Jump || targetKind == TargetKind::Call) && bFar)
                        jumpedTo[i].push_back(nTarget);
                    return;
                }
                if (kind != DataKind::Pointers)
                    return;
                for (uint64_t y = (uint64_t{x} + 3) & ~uint64_t{3}; y + 4 <= uint64_t{x} + n; y += 4) {
                    const uint32_t v = walk.Word(static_cast<uint32_t>(y));
                    if (!InSpan(v, a, e))
                        continue;
                    const bool bToCode = (v & 3) == 0 && walk.IsCodeWord(v);
                    if (bToCode) {
                        auto& runs = codeRuns[i];
                        if (!runs.empty() && runs.back().second == y)
                            runs.back().second = y + 4;
                        else
                            runs.emplace_back(static_cast<uint32_t>(y), y + 4);
                    }
                    if (!insideObject(v))
                        out.emplace_back(v, bToCode ? SymbolKind::Local : SymbolKind::Data);
                }
            },
            parts.From(i), parts.To(i));
        // Sorted here, on the part's thread, so that the symbols only merge
        // the parts' runs; of the names one part gives an address the
        // highest kind is the one kept.
        std::sort(out.begin(), out.end(), [](const auto& x, const auto& y) {
            return x.first != y.first ? x.first < y.first : x.second > y.second;
        });
        out.erase(std::unique(out.begin(), out.end(), [](const auto& x, const auto& y) { return x.first == y.first; }),
                  out.end());
    });
    size_t nFound = 0;
    for (const auto& list : found)
        nFound += list.size();
    symbols.Reserve(nFound);
    for (auto& list : found) {
        symbols.AddSortedRun(list);
        std::vector<std::pair<uint32_t, SymbolKind>>().swap(list);
    }
    symbols.Freeze();
    NameCodeTables(symbols, walk, codeRuns);
    std::vector<uint32_t>& globals = model.globals;
    for (const std::vector<uint32_t>& list : jumpedTo)
        globals.insert(globals.end(), list.begin(), list.end());
    std::sort(globals.begin(), globals.end());
    globals.erase(std::unique(globals.begin(), globals.end()), globals.end());
}

} // namespace gas
