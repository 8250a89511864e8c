// Writing the analysis as a definition file the parser reads without a finding.
#include "gas/SuggestDef.h"

#include "analysis/EmbeddedExe.h"
#include "gas/GasJob.h"
#include "gas/SourceWalk.h"
#include "labels/Symbols.h"
#include "regions/DefCheckHints.h"
#include "regions/DefParser.h"
#include "regions/RegionDefinitions.h"

#include <algorithm>
#include <optional>
#include <unordered_set>

namespace gas {

using analysis::DataRef;
using analysis::EmbeddedExecutable;
using analysis::Function;
using analysis::Hints;
using analysis::ImageView;
using analysis::JumpTable;
using analysis::KeptDefinitions;
using analysis::RefKind;
using analysis::Result;

namespace {

enum class SegKind : uint8_t { Data, Code, Table, String, Pointer };

struct Segment {
    uint64_t nFirst; // inclusive
    uint64_t nEnd;   // exclusive
    SegKind kind;
};

const char* Keyword(SegKind kind)
{
    switch (kind) {
    case SegKind::Data: return "DATA";
    case SegKind::Code: return "CODE";
    case SegKind::Table: return "FTABLE";
    case SegKind::String: return "STRING";
    case SegKind::Pointer: return "POINTER";
    }
    return "DATA";
}

// The span's parts the .def leaves undeclared, as what the analysis found
// there in address order: the walk over the .def's regions with the
// analysis' own word kinds, its items run together by kind. Code, pointers
// and tables only on whole words; a table a region cuts is pointers.
std::vector<Segment> Undeclared(const ImageView& view, const Result& result, const Hints& hints)
{
    std::vector<Segment> added;
    if (view.pData == nullptr || view.nLength == 0 || view.nStart >= view.nLength || view.nEnd < view.nStart)
        return added;
    // The span's addresses, cut where they would wrap as the analysis cuts them.
    const uint64_t nFirst = uint64_t{view.nBase} + view.nStart;
    const uint64_t nEnd =
        std::min<uint64_t>(uint64_t{view.nBase} + std::min(view.nEnd, view.nLength - 1) + 1, 0x100000000ull);
    if (nFirst >= nEnd)
        return added;
    std::vector<ForcedRegion> declared;
    for (const Hints::Region& r : hints.regions)
        declared.push_back({r.nFirst, r.nLast, r.bCode});
    declared = PlanRegions(declared, static_cast<uint32_t>(nFirst), nEnd);
    const Walk walk{view, result, declared, static_cast<uint32_t>(nFirst), nEnd, {}, result.strings};

    auto add = [&](uint64_t a, uint64_t b, SegKind kind) {
        if (a >= b)
            return;
        if (kind != SegKind::Data && kind != SegKind::String) {
            const uint64_t a4 = (a + 3) & ~uint64_t{3}, b4 = b & ~uint64_t{3};
            if (a4 >= b4) {
                kind = SegKind::Data;
            } else {
                if (a4 != a)
                    added.push_back({a, a4, SegKind::Data});
                added.push_back({a4, b4, kind});
                if (b4 != b)
                    added.push_back({b4, b, SegKind::Data});
                return;
            }
        }
        if (kind == SegKind::Data && !added.empty() && added.back().kind == SegKind::Data && added.back().nEnd == a)
            added.back().nEnd = b;
        else
            added.push_back({a, b, kind});
    };
    std::optional<Segment> run; // items of one kind, each right behind the one before
    auto flush = [&] {
        if (run)
            add(run->nFirst, run->nEnd, run->kind);
        run.reset();
    };
    walk.ForEachItemFrom<Fill::Analysis>(
        [&](uint32_t x, bool bCode, DataKind /*kind*/, uint32_t n, ItemFrom origin) {
            const uint64_t nItemEnd = uint64_t{x} + n;
            if (origin == ItemFrom::Region) {
                flush();
                return;
            }
            if (origin == ItemFrom::Table) {
                // Each table is a line of its own, whole or not at all.
                flush();
                const auto& tables = result.tables;
                const auto it = std::lower_bound(tables.begin(), tables.end(), x,
                                                 [](const JumpTable& t, uint32_t v) { return t.nAddress < v; });
                const bool bWhole = it != tables.end() && it->nAddress == x && 4ull * it->nCount == n;
                add(x, nItemEnd, bWhole ? SegKind::Table : SegKind::Pointer);
                return;
            }
            const SegKind kind = bCode                         ? SegKind::Code
                                 : origin == ItemFrom::String  ? SegKind::String
                                 : origin == ItemFrom::Pointer ? SegKind::Pointer
                                                               : SegKind::Data;
            if (run && run->kind == kind && run->nEnd == x) {
                run->nEnd = nItemEnd;
                return;
            }
            flush();
            run = Segment{x, nItemEnd, kind};
        },
        static_cast<uint32_t>(nFirst), nEnd);
    flush();
    return added;
}

// Data words that hold an address outside the span near one that code makes
// with %hi/%lo (a field of a .bss object, _gp). The assembler source writes
// such a word with a symbol where nothing declares it; declared DATA it would
// keep its value when the source is linked elsewhere, so it goes in as
// POINTER. Words that hold the address of an instruction in the span, which
// the assembler source also takes for pointers, stay DATA: in code the
// analysis did not reach, an lb reads as one (0x80630000 is lb $v1,0($v1)),
// and there they outnumber the pointers.
std::vector<Segment> SplitAddressWords(const ImageView& view, const Result& result, const std::vector<Segment>& added)
{
    const uint64_t nSpanFirst = result.nFirstWord, nSpanEnd = nSpanFirst + 4ull * result.words.size();
    auto inSpan = [&](uint64_t v) { return v >= nSpanFirst && v < nSpanEnd; };
    std::vector<uint32_t> outside;
    for (const DataRef& r : result.refs)
        if (r.kind != RefKind::GpRel && !inSpan(r.nTarget))
            outside.push_back(r.nTarget);
    std::sort(outside.begin(), outside.end());
    outside.erase(std::unique(outside.begin(), outside.end()), outside.end());
    // Within one object's reach of such an address, as the assembler source takes it.
    auto holdsAddress = [&](uint32_t v) { return !inSpan(v) && NearOneOf(outside, v); };
    std::vector<Segment> out;
    for (const Segment& s : added) {
        if (s.kind != SegKind::Data) {
            out.push_back(s);
            continue;
        }
        uint64_t nCursor = s.nFirst;
        for (uint64_t x = (s.nFirst + 3) & ~uint64_t{3}; x + 4 <= s.nEnd; x += 4) {
            // The segments lie in the span, which lies in the image.
            if (!holdsAddress(view.Word(static_cast<uint32_t>(x))))
                continue;
            if (x > nCursor)
                out.push_back({nCursor, x, SegKind::Data});
            if (!out.empty() && out.back().kind == SegKind::Pointer && out.back().nEnd == x)
                out.back().nEnd += 4;
            else
                out.push_back({x, x + 4, SegKind::Pointer});
            nCursor = x + 4;
        }
        if (nCursor < s.nEnd)
            out.push_back({nCursor, s.nEnd, SegKind::Data});
    }
    return out;
}

// A name the LABEL section gives back as it is: the parser ends a name at a
// blank or ';', and a line at its length limit.
bool FitsLabelLine(const std::string& strName)
{
    if (strName.empty() || 9 + strName.size() > kMaxDefinitionLine)
        return false;
    return std::none_of(strName.begin(), strName.end(), [](char ch) {
        const auto u = static_cast<unsigned char>(ch);
        return u <= 0x20 || u == 0x7F || ch == ';';
    });
}

} // namespace

std::string WriteSuggestedDefinitions(const ImageView& view, const Result& result, const Hints& hints,
                                      const KeptDefinitions& kept, const std::string& strKeptFrom,
                                      SuggestCounts* pCounts, const std::vector<Hints::Name>& foundNames)
{
    SuggestCounts counts;
    counts.nKeptRegions = static_cast<uint32_t>(kept.regions.size());
    counts.nKeptLabels = static_cast<uint32_t>(kept.labels.size());

    const std::vector<Segment> added = Undeclared(view, result, hints);

    // Region lines, kept and added, in address order.
    std::vector<std::pair<uint64_t, std::string>> lines;
    for (const KeptDefinitions::RegionLine& r : kept.regions)
        lines.emplace_back(r.nFirst, r.strLine);
    for (const Segment& s : SplitAddressWords(view, result, added)) {
        const uint32_t a = static_cast<uint32_t>(s.nFirst), nLast = static_cast<uint32_t>(s.nEnd - 1);
        std::string strLine = std::string(Keyword(s.kind)) + " " + AddressText(a) + " ";
        if (s.kind == SegKind::Table)
            strLine += HexText(static_cast<uint32_t>((s.nEnd - s.nFirst) / 4));
        else
            strLine += AddressText(nLast);
        lines.emplace_back(s.nFirst, std::move(strLine));
        switch (s.kind) {
        case SegKind::Data: ++counts.nData; break;
        case SegKind::Code: ++counts.nCode; break;
        case SegKind::Table: ++counts.nTables; break;
        case SegKind::String: ++counts.nStrings; break;
        case SegKind::Pointer: ++counts.nPointers; break;
        }
    }
    std::stable_sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    // The names the run was given beside the .def (an executable's symbols
    // and entry point, symbol files), so that the file taken as the .def
    // names what the run named: the first name of an address, as the label
    // table keeps it, unless the .def's own lines name the address.
    std::unordered_set<uint32_t> keptAddresses;
    for (const KeptDefinitions::LabelLine& l : kept.labels)
        keptAddresses.insert(l.nAddress);
    std::unordered_set<uint32_t> named;
    // Of the names of an address the first given stays (the table's rule):
    // found names, then given ones, then generated ones by rank.
    symbols::CTable names;
    // Names the run found itself (library functions) are the suggestion's
    // own additions, not names it kept.
    std::unordered_set<uint32_t> found;
    for (const Hints::Name& n : foundNames)
        if (found.insert(n.nAddress).second && !keptAddresses.contains(n.nAddress))
            names.Add(symbols::Named(n.nAddress, n.strName));
    for (const Hints::Name& n : hints.names) {
        if (!named.insert(n.nAddress).second || keptAddresses.contains(n.nAddress) || found.contains(n.nAddress))
            continue;
        if (FitsLabelLine(n.strName)) {
            names.Add(symbols::Named(n.nAddress, n.strName));
            ++counts.nKeptSymbols;
        } else {
            ++counts.nUnwritable;
        }
    }
    counts.nKeptLabels += counts.nKeptSymbols;

    // Names for what nothing names yet: functions, then tables, then data.
    auto name = [&](uint32_t a, const char* pszPrefix, symbols::Kind kind) {
        if (!named.contains(a))
            names.Add(symbols::Named(a, pszPrefix + AddressText(a), kind));
    };
    for (const Function& f : result.functions)
        name(f.nStart, "func_", symbols::Kind::Function);
    for (const JumpTable& t : result.tables)
        name(t.nAddress, "jtbl_", symbols::Kind::JumpTable);
    for (const DataRef& r : result.refs)
        if (r.kind != RefKind::Hi)
            name(r.nTarget, "D_", symbols::Kind::Data);
    names.Freeze();
    counts.nLabels = static_cast<uint32_t>(names.All().size()) - counts.nKeptSymbols;

    std::string strOut = "// suggested by vorentix " VORENTIX_VERSION ": kept ";
    strOut += std::to_string(counts.nKeptRegions) + " regions and " + std::to_string(kept.labels.size()) + " names";
    if (!strKeptFrom.empty() && strKeptFrom.size() <= 80)
        strOut += " of " + strKeptFrom;
    if (counts.nKeptSymbols != 0)
        strOut += ", and " + std::to_string(counts.nKeptSymbols) + " names of the symbols";
    if (counts.nUnwritable != 0)
        strOut += "; " + std::to_string(counts.nUnwritable) +
                  " symbols left out: a LABEL line cannot hold their names (blanks, ';', too long)";
    strOut += "\n// added " + std::to_string(counts.nCode) + " CODE, " + std::to_string(counts.nTables) + " FTABLE, " +
              std::to_string(counts.nStrings) + " STRING, " + std::to_string(counts.nPointers) + " POINTER, " +
              std::to_string(counts.nData) + " DATA regions and " + std::to_string(counts.nLabels) + " names\n";
    for (const EmbeddedExecutable& e : result.embedded)
        strOut += "// " + DescribeEmbedded(e) + "\n";
    for (const std::string& s : kept.typeLines)
        strOut += s + "\n";
    for (const auto& [a, s] : lines)
        strOut += s + "\n";
    strOut += "LABEL\n";
    for (const KeptDefinitions::LabelLine& l : kept.labels)
        strOut += l.strLine + "\n";
    for (const symbols::Symbol& s : names.All())
        strOut += AddressText(s.nAddress) + " " + s.strName + "\n";
    if (pCounts != nullptr)
        *pCounts = counts;
    return strOut;
}

std::string SuggestDefinitions(const SuggestRequest& request, SuggestCounts* pCounts)
{
    Hints hints;
    const KeptDefinitions kept = analysis::ReadDefinitionText(request.strDefText, hints);
    hints.names.insert(hints.names.end(), request.names.begin(), request.names.end());
    hints.noReturnOutside = request.noReturnOutside;
    hints.functionsOutside = request.functionsOutside;
    const Result result = analysis::Analyse(request.view, hints);
    return WriteSuggestedDefinitions(request.view, result, hints, kept, request.strDefName, pCounts, request.added);
}

} // namespace gas
