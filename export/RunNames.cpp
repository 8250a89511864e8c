// The run's names and sections for the export writers: the assembler source's symbol names, typed and sized.
#include "export/RunNames.h"

#include "gas/GasSymbols.h"
#include "gas/GasSyntax.h"

#include <algorithm>
#include <string_view>

namespace exports {

namespace {

template <class List, class Key>
auto FindAt(const List& list, uint32_t nAddress, Key key)
{
    auto it =
        std::lower_bound(list.begin(), list.end(), nAddress, [&](const auto& v, uint32_t x) { return key(v) < x; });
    return it != list.end() && key(*it) == nAddress ? &*it : nullptr;
}

// Which kind is kept when two stretches join: executable over writable
// over read-only, so that nothing loses a permission it had.
SectionKind Stronger(SectionKind x, SectionKind y)
{
    auto rank = [](SectionKind k) { return k == SectionKind::Text ? 2 : k == SectionKind::Data ? 1 : 0; };
    return rank(x) >= rank(y) ? x : y;
}

std::vector<Section> Sections(const analysis::Result& result, const std::vector<gas::ForcedRegion>& regions,
                              const std::vector<SymbolName>& symbols, uint32_t a, uint32_t n)
{
    const uint64_t e = uint64_t{a} + n;
    const uint64_t nFirstWord = (uint64_t{a} + 3) & ~uint64_t{3};
    if (nFirstWord + 4 > e)
        return {{a, n, SectionKind::Data}};
    const size_t nWords = static_cast<size_t>((e - nFirstWord) / 4);
    std::vector<SectionKind> kinds(nWords, SectionKind::Data);
    auto index = [&](uint64_t x) { return x <= nFirstWord ? size_t{0} : static_cast<size_t>((x - nFirstWord) / 4); };
    // Every word a stretch [from, to) touches.
    auto mark = [&](uint64_t from, uint64_t to, SectionKind k, bool bOverCode) {
        for (size_t i = index(from); i < nWords && nFirstWord + 4 * uint64_t{i} < to; ++i)
            if (bOverCode || kinds[i] != SectionKind::Text)
                kinds[i] = k;
    };
    for (size_t i = 0; i < nWords; ++i) {
        const uint64_t x = nFirstWord + 4 * uint64_t{i};
        const uint64_t j = (x - result.nFirstWord) / 4;
        if (x >= result.nFirstWord && j < result.words.size() && result.words[j] == analysis::WordKind::Code)
            kinds[i] = SectionKind::Text;
    }
    for (const analysis::StringRun& s : result.strings)
        mark(s.nAddress, uint64_t{s.nAddress} + s.nLength, SectionKind::ReadOnly, false);
    for (const analysis::JumpTable& t : result.tables)
        mark(t.nAddress, uint64_t{t.nAddress} + 4ull * t.nCount, SectionKind::ReadOnly, false);
    // What the user says is a string or a table, and how large.
    for (const SymbolName& s : symbols)
        if ((s.type == SymbolType::String || s.type == SymbolType::JumpTable) && s.nSize != 0)
            mark(s.nAddress, uint64_t{s.nAddress} + s.nSize, SectionKind::ReadOnly, false);
    // The .def's regions win, by the word each one's first byte lies in.
    for (const gas::ForcedRegion& r : regions) {
        const SectionKind k = r.bCode ? SectionKind::Text
                              : r.kind == gas::DataKind::String || r.kind == gas::DataKind::Halves
                                  ? SectionKind::ReadOnly
                                  : SectionKind::Data;
        mark(r.nFirst, uint64_t{r.nLast} + 1, k, true);
    }
    std::vector<Section> sections;
    for (size_t i = 0; i < nWords; ++i) {
        if (!sections.empty() && sections.back().kind == kinds[i]) {
            sections.back().nLength += 4;
            continue;
        }
        sections.push_back({static_cast<uint32_t>(nFirstWord + 4 * uint64_t{i}), 4, kinds[i]});
    }
    // The bytes before the first aligned word and behind the last whole one
    // belong to the sections beside them.
    sections.front().nLength += sections.front().nAddress - a;
    sections.front().nAddress = a;
    sections.back().nLength = static_cast<uint32_t>(e - sections.back().nAddress);
    return JoinSections(std::move(sections), kMostSections);
}

} // namespace

std::vector<Section> JoinSections(std::vector<Section> sections, size_t nMost)
{
    for (uint64_t nShort = 8; sections.size() > nMost; nShort *= 2) {
        std::vector<Section> joined;
        for (const Section& s : sections) {
            if (!joined.empty() && (s.nLength < nShort || joined.back().kind == s.kind)) {
                joined.back().nLength += s.nLength;
                joined.back().kind = Stronger(joined.back().kind, s.kind);
            } else {
                joined.push_back(s);
            }
        }
        sections = std::move(joined);
    }
    return sections;
}

NamedImage BuildNamedImage(const analysis::ImageView& image, const analysis::Result& result,
                           const std::vector<SymbolName>& userNames, const std::vector<gas::ForcedRegion>& regions)
{
    NamedImage out;
    out.nAddress = image.nBase + image.nStart;
    out.nLength = image.nEnd - image.nStart + 1;
    out.pBytes = image.pData + image.nStart;
    out.bLittleEndian = image.bLittleEndian;
    out.nEntry = image.bHasEntry ? image.nEntry : out.nAddress;
    if (result.bHasGp)
        out.gp = result.nGp;
    else if (image.bHasGp)
        out.gp = image.nGp;

    // The names as the assembler source has them: the user's first, made
    // safe and unique; the analysis's generated ones where the user gave none.
    gas::CSymbols symbols;
    std::vector<const SymbolName*> users;
    for (const SymbolName& u : userNames) {
        if (u.strName.empty())
            continue;
        std::string strName = u.strName.size() > kLongestName ? u.strName.substr(0, kCutName) : u.strName;
        // The source's names take one '_' before a reserved name ("_start"
        // becomes "__start", reserved as well); an export's take as many as
        // make it none, so that a name read back stays as it was written.
        while (gas::IsReservedName(strName))
            strName = "_" + strName;
        symbols.AddUser(u.nAddress, strName);
        users.push_back(&u);
    }
    for (const analysis::Function& f : result.functions)
        symbols.AddFunction(f.nStart, f.nEnd);
    std::vector<gas::Object> objects;
    for (const analysis::StringRun& s : result.strings) {
        symbols.Add(s.nAddress, gas::SymbolKind::Data);
        objects.push_back({s.nAddress, s.nAddress + s.nLength});
    }
    for (const analysis::JumpTable& t : result.tables) {
        symbols.Add(t.nAddress, gas::SymbolKind::JumpTable);
        objects.push_back({t.nAddress, t.nAddress + 4 * t.nCount});
    }
    std::sort(objects.begin(), objects.end(),
              [](const gas::Object& x, const gas::Object& y) { return x.nStart < y.nStart; });
    auto insideObject = [&objects](uint32_t x) {
        auto it = std::upper_bound(objects.begin(), objects.end(), x,
                                   [](uint32_t v, const gas::Object& o) { return v < o.nStart; });
        return it != objects.begin() && x > std::prev(it)->nStart && x < std::prev(it)->nEnd;
    };
    auto isCode = [&result](uint32_t x) {
        const uint32_t j = (x - result.nFirstWord) / 4;
        return x >= result.nFirstWord && (x & 3) == 0 && j < result.words.size() &&
               result.words[j] == analysis::WordKind::Code;
    };
    // Data addresses: what %hi/%lo pairs and $gp accesses form, and what
    // pointer words hold (in the span, outside code).
    std::vector<uint32_t> dataTargets;
    for (const analysis::DataRef& r : result.refs)
        if (!insideObject(r.nTarget))
            dataTargets.push_back(r.nTarget);
    for (const analysis::PointerWord& p : result.pointers)
        if (out.InSpan(p.nValue) && !insideObject(p.nValue) && !isCode(p.nValue))
            dataTargets.push_back(p.nValue);
    std::sort(dataTargets.begin(), dataTargets.end());
    dataTargets.erase(std::unique(dataTargets.begin(), dataTargets.end()), dataTargets.end());
    symbols.Reserve(dataTargets.size());
    for (uint32_t x : dataTargets)
        symbols.Add(x, gas::SymbolKind::Data);
    symbols.Freeze();

    out.symbols.reserve(symbols.All().size());
    for (const gas::Symbol& s : symbols.All()) {
        // The source's model of it (a function has its size there), then
        // what the run found here, and its size.
        SymbolName name = symbols.Model(s);
        const gas::ForcedRegion* pRegion = FindAt(regions, s.nAddress, [](const auto& r) { return r.nFirst; });
        const analysis::JumpTable* pTable = FindAt(result.tables, s.nAddress, [](const auto& t) { return t.nAddress; });
        const analysis::StringRun* pString =
            FindAt(result.strings, s.nAddress, [](const auto& t) { return t.nAddress; });
        if (s.bFunction) {
            // The model's type and size are the function's.
        } else if (pRegion != nullptr && !pRegion->bCode) {
            name.type = pRegion->kind == gas::DataKind::String ? SymbolType::String : SymbolType::Data;
            name.nSize = pRegion->nLast - pRegion->nFirst + 1;
        } else if (pTable != nullptr) {
            name.type = SymbolType::JumpTable;
            name.nSize = 4 * pTable->nCount;
        } else if (pString != nullptr) {
            name.type = SymbolType::String;
            name.nSize = pString->nLength;
        } else if (s.kind == gas::SymbolKind::Data ||
                   std::binary_search(dataTargets.begin(), dataTargets.end(), s.nAddress)) {
            name.type = SymbolType::Data;
        }
        // The user's attributes say more than the analysis can.
        if (s.nUser != 0) {
            const SymbolName& u = *users[s.nUser - 1];
            if (u.type != SymbolType::Unknown && u.type != name.type) {
                name.type = u.type;
                name.nSize = 0;
            }
            if (u.type != SymbolType::Unknown)
                name.strDataType = u.strDataType;
            if (u.nSize != 0)
                name.nSize = u.nSize;
        }
        out.symbols.push_back(std::move(name));
    }
    out.sections = Sections(result, regions, out.symbols, out.nAddress, out.nLength);
    return out;
}

} // namespace exports
