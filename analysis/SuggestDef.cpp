// Writing the analysis as a definition file the parser reads without a finding.
#include "analysis/SuggestDef.h"
#include "analysis/EmbeddedExe.h"

#include "regions/DefCheckHints.h"
#include "regions/DefObserver.h"
#include "regions/DefParser.h"
#include "regions/RegionDefinitions.h"

#include <algorithm>
#include <map>
#include <unordered_set>

namespace analysis {

namespace {

// Records, for each line the parser takes, what it made of it.
class CKeepObserver : public CDefObserver {
public:
    void RegionAdded(const Region& region) override
    {
        m_bRegion = true;
        m_nFirst = region.m_nFirst;
        m_nLast = region.m_nLast;
        m_bCode = region.m_nKind == RegionKind::CODE;
    }
    void TypeDeclared(const StructType& /*type*/) override { m_bInBlock = m_bTypeLine = true; }
    void BlockClosed() override
    {
        m_bInBlock = false;
        m_bTypeLine = true;
    }
    void LabelRead(const char* /*pszUpper*/, uint32_t nAddress, const std::string& strName) override
    {
        if (!strName.empty()) {
            m_bLabel = true;
            m_nAddress = nAddress;
            m_strName = strName;
        }
    }
    void Reset()
    {
        m_bRegion = m_bLabel = false;
        m_bTypeLine = m_bInBlock;
    }

    bool m_bRegion = false, m_bLabel = false, m_bTypeLine = false, m_bInBlock = false, m_bCode = false;
    uint32_t m_nFirst = 0, m_nLast = 0, m_nAddress = 0;
    std::string m_strName;
};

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

// What the analysis found, as non-overlapping pieces in address order; the rest is data.
std::vector<Segment> Segments(const Result& result)
{
    std::vector<Segment> segs;
    for (size_t i = 0; i < result.words.size();) {
        if (result.words[i] != WordKind::Code) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < result.words.size() && result.words[j] == WordKind::Code)
            ++j;
        segs.push_back({uint64_t{result.nFirstWord} + 4 * i, uint64_t{result.nFirstWord} + 4 * j, SegKind::Code});
        i = j;
    }
    for (const JumpTable& t : result.tables)
        segs.push_back({t.nAddress, uint64_t{t.nAddress} + 4ull * t.nCount, SegKind::Table});
    for (const StringRun& s : result.strings) {
        if (!segs.empty() && segs.back().kind == SegKind::String && segs.back().nEnd == s.nAddress)
            segs.back().nEnd += s.nLength;
        else
            segs.push_back({s.nAddress, uint64_t{s.nAddress} + s.nLength, SegKind::String});
    }
    for (const PointerWord& p : result.pointers) {
        if (!segs.empty() && segs.back().kind == SegKind::Pointer && segs.back().nEnd == p.nAddress)
            segs.back().nEnd += 4;
        else
            segs.push_back({p.nAddress, uint64_t{p.nAddress} + 4, SegKind::Pointer});
    }
    std::sort(segs.begin(), segs.end(), [](const Segment& a, const Segment& b) { return a.nFirst < b.nFirst; });
    // The analysis keeps its kinds apart; should two still touch, the earlier wins.
    std::vector<Segment> clean;
    for (Segment s : segs) {
        if (!clean.empty() && s.nFirst < clean.back().nEnd)
            s.nFirst = clean.back().nEnd;
        if (s.nFirst < s.nEnd)
            clean.push_back(s);
    }
    return clean;
}

// How far from an address that code names outside the span a data word's
// value may lie to be taken for a pointer there: within one object's reach,
// as the assembler source takes it.
constexpr uint32_t kNearOutside = 0x1000;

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
    auto holdsAddress = [&](uint32_t v) {
        if (inSpan(v))
            return false;
        const auto it = std::lower_bound(outside.begin(), outside.end(), v);
        return (it != outside.end() && *it - v < kNearOutside) ||
               (it != outside.begin() && v - *std::prev(it) < kNearOutside);
    };
    auto word = [&](uint64_t x, uint32_t& v) {
        const uint32_t nOffset = static_cast<uint32_t>(x) - view.nBase;
        if (nOffset >= view.nLength || view.nLength - nOffset < 4)
            return false;
        const uint8_t* p = view.pData + nOffset;
        v = view.bLittleEndian ? uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24
                               : uint32_t{p[3]} | uint32_t{p[2]} << 8 | uint32_t{p[1]} << 16 | uint32_t{p[0]} << 24;
        return true;
    };
    std::vector<Segment> out;
    for (const Segment& s : added) {
        if (s.kind != SegKind::Data) {
            out.push_back(s);
            continue;
        }
        uint64_t nCursor = s.nFirst;
        for (uint64_t x = (s.nFirst + 3) & ~uint64_t{3}; x + 4 <= s.nEnd; x += 4) {
            uint32_t v = 0;
            if (!word(x, v) || !holdsAddress(v))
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

KeptDefinitions ReadDefinitionText(const std::string& strText, Hints& hints)
{
    KeptDefinitions kept;
    RegionDefinitions defs("");
    CKeepObserver observer;
    CDefParser parser(defs, nullptr, &observer);
    ForEachDefinitionLine(strText, [&](const std::string& strLine) {
        observer.Reset();
        const bool bGoOn = parser.Line(strLine);
        const bool bComment = strLine.rfind("//", 0) == 0;
        if (observer.m_bTypeLine && !bComment)
            kept.typeLines.push_back(strLine);
        if (observer.m_bRegion) {
            kept.regions.push_back({observer.m_nFirst, observer.m_nLast, strLine});
            hints.regions.push_back({observer.m_nFirst, observer.m_nLast, observer.m_bCode});
        }
        if (observer.m_bLabel) {
            kept.labels.push_back({observer.m_nAddress, strLine});
            hints.names.push_back({observer.m_nAddress, observer.m_strName});
        }
        return bGoOn;
    });
    return kept;
}

std::string WriteSuggestedDefinitions(const ImageView& view, const Result& result, const Hints& hints,
                                      const KeptDefinitions& kept, const std::string& strKeptFrom,
                                      SuggestCounts* pCounts, const std::vector<Hints::Name>& foundNames)
{
    SuggestCounts counts;
    counts.nKeptRegions = static_cast<uint32_t>(kept.regions.size());
    counts.nKeptLabels = static_cast<uint32_t>(kept.labels.size());

    // The span's addresses, cut where they would wrap as the analysis cuts them.
    std::vector<std::pair<uint64_t, uint64_t>> gaps; // [first, end) not declared
    if (view.pData != nullptr && view.nLength != 0 && view.nStart < view.nLength && view.nEnd >= view.nStart) {
        const uint64_t nFirst = uint64_t{view.nBase} + view.nStart;
        const uint64_t nEnd =
            std::min<uint64_t>(uint64_t{view.nBase} + std::min(view.nEnd, view.nLength - 1) + 1, 0x100000000ull);
        std::vector<std::pair<uint64_t, uint64_t>> declared;
        for (const Hints::Region& r : hints.regions)
            if (r.nLast >= r.nFirst)
                declared.emplace_back(r.nFirst, uint64_t{r.nLast} + 1);
        std::sort(declared.begin(), declared.end());
        uint64_t nCursor = nFirst;
        for (const auto& [a, b] : declared) {
            if (b <= nCursor)
                continue;
            if (a > nCursor)
                gaps.emplace_back(nCursor, std::min(a, nEnd));
            nCursor = std::max(nCursor, b);
            if (nCursor >= nEnd)
                break;
        }
        if (nCursor < nEnd)
            gaps.emplace_back(nCursor, nEnd);
        std::erase_if(gaps, [](const auto& g) { return g.first >= g.second; });
    }

    // New regions: the segments clipped to the gaps, data between them.
    const std::vector<Segment> segs = Segments(result);
    std::vector<Segment> added;
    auto add = [&](uint64_t a, uint64_t b, SegKind kind) {
        if (a >= b)
            return;
        // Code, pointers and tables only on whole words; a cut table is pointers.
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
    size_t k = 0;
    for (const auto& [gFirst, gEnd] : gaps) {
        while (k < segs.size() && segs[k].nEnd <= gFirst)
            ++k;
        uint64_t nCursor = gFirst;
        for (size_t m = k; m < segs.size() && segs[m].nFirst < gEnd; ++m) {
            const uint64_t a = std::max(segs[m].nFirst, gFirst), b = std::min(segs[m].nEnd, gEnd);
            add(nCursor, a, SegKind::Data);
            SegKind kind = segs[m].kind;
            if (kind == SegKind::Table && (a != segs[m].nFirst || b != segs[m].nEnd))
                kind = SegKind::Pointer;
            add(a, b, kind);
            nCursor = b;
        }
        add(nCursor, gEnd, SegKind::Data);
    }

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
    std::map<uint32_t, std::string> names;
    // Names the run found itself (library functions) are the suggestion's
    // own additions, not names it kept.
    std::unordered_set<uint32_t> found;
    for (const Hints::Name& n : foundNames)
        if (found.insert(n.nAddress).second && !keptAddresses.contains(n.nAddress))
            names.try_emplace(n.nAddress, n.strName);
    for (const Hints::Name& n : hints.names) {
        if (!named.insert(n.nAddress).second || keptAddresses.contains(n.nAddress) || found.contains(n.nAddress))
            continue;
        if (FitsLabelLine(n.strName)) {
            names.emplace(n.nAddress, n.strName);
            ++counts.nKeptSymbols;
        } else {
            ++counts.nUnwritable;
        }
    }
    counts.nKeptLabels += counts.nKeptSymbols;

    // Names for what nothing names yet: functions, then tables, then data.
    auto name = [&](uint32_t a, const char* pszPrefix) {
        if (!named.contains(a))
            names.try_emplace(a, pszPrefix + AddressText(a));
    };
    for (const Function& f : result.functions)
        name(f.nStart, "func_");
    for (const JumpTable& t : result.tables)
        name(t.nAddress, "jtbl_");
    for (const DataRef& r : result.refs)
        if (r.kind != RefKind::Hi)
            name(r.nTarget, "D_");
    counts.nLabels = static_cast<uint32_t>(names.size()) - counts.nKeptSymbols;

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
    for (const auto& [a, s] : names)
        strOut += AddressText(a) + " " + s + "\n";
    if (pCounts != nullptr)
        *pCounts = counts;
    return strOut;
}

} // namespace analysis

namespace analysis {

std::string SuggestDefinitions(const SuggestRequest& request, SuggestCounts* pCounts)
{
    Hints hints;
    const KeptDefinitions kept = ReadDefinitionText(request.strDefText, hints);
    hints.names.insert(hints.names.end(), request.names.begin(), request.names.end());
    const Result result = Analyse(request.view, hints);
    return WriteSuggestedDefinitions(request.view, result, hints, kept, request.strDefName, pCounts, request.added);
}

} // namespace analysis
