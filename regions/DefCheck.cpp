// The definition file check: an observer of the parser that explains its decisions.
#include "regions/DefCheck.h"

#include "regions/DefCheckHints.h"
#include "regions/DefParser.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <unordered_map>

namespace {

// Runs the definition parser over a text with an observer attached and turns what the parser
// reports into findings tied to line numbers. CheckDefinitionText sets the current line before
// each piece is parsed, so that callbacks fired during the parse file their messages under it.
// Facts that can't be judged until the whole text is read, such as unknown type names and the
// order of regions, are kept aside for Finish, which explains them and sorts the findings. Types
// and regions are remembered by pointer, so the definitions must stay alive until Finish returns.
std::string_view TrimBlanks(std::string_view s)
{
    while (!s.empty() && IsDefinitionBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsDefinitionBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Matches a prefix, not a whole word, so a word that merely continues a keyword counts too. The
// comparison heeds case: callers pass upper-cased text.
bool BeginsWithKeyword(std::string_view strUpper)
{
    for (std::string_view word : DefinitionKeywords()) {
        if (strUpper.starts_with(word))
            return true;
    }
    return false;
}

// " END" or "END ": the reader wants END alone on its line.
bool IsEndWithBlanks(std::string_view strUpper)
{
    return strUpper != "END" && TrimBlanks(strUpper) == "END";
}

// Shared by the three places that can meet such a line; each appends what happens to the line
// there.
constexpr const char* kEndWithBlanks = "END with blanks before or behind it does not end the file";

// Control characters of a name shown as escapes, so that a finding stays one readable line.
std::string Printable(const std::string& s)
{
    std::string strOut;
    for (char c : s) {
        if (c == '\t') {
            strOut += "\\t";
        } else if (static_cast<unsigned char>(c) < 32) {
            // The cast keeps bytes from 128 up out of this branch where char is signed; they would
            // otherwise be negative and count as below 32. The buffer holds four characters and
            // the terminator, as in \x07.
            char buf[5];
            std::snprintf(buf, sizeof buf, "\\x%02X", static_cast<unsigned char>(c));
            strOut += buf;
        } else {
            strOut += c;
        }
    }
    return strOut;
}

// Both ends are inclusive: 1000 and 1FFF give 00001000-00001FFF.
std::string RangeText(uint32_t nFirst, uint32_t nLast)
{
    return AddressText(nFirst) + "-" + AddressText(nLast);
}

// Used in a fixed order: SetLine before each parsed piece, the callbacks while it is parsed, and
// Finish once at the end.
class CDefChecker final : public CDefObserver {
public:
    explicit CDefChecker(const RegionDefinitions& defs) : m_defs(defs) {}

    void SetLine(int nLine) { m_nLine = nLine; }
    void Add(std::string strMessage) { AddAt(m_nLine, std::move(strMessage)); }
    void AddAt(int nLine, std::string strMessage) { m_findings.push_back({nLine, std::move(strMessage)}); }

    // The checks that need the whole file; then the findings in line order.
    std::vector<DefFinding> Finish(const DefCheckImage* pImage);

    void KeywordMissing(const std::string& strUpper) override;
    void KeywordFound(const char* pszKeyword, const std::string& strUpper) override;
    void NumbersRead(DefNumbers nNumbers, const char* pszWord, const char* pszText) override;
    // The region's address is the key, so each region reported here can be traced to its line
    // later; CheckRegionOrder and CheckRegionsInImage look it up with at(), which throws for a
    // region never reported.
    void RegionAdded(const Region& region) override { m_regionLines[&region] = m_nLine; }
    void StrucWithoutRange(const std::string& strRest) override;
    void StrucTypeLookedUp(const std::string& strName, const StructType* pFound) override;
    void TypeDeclared(const StructType& type) override;
    // A type still open when Finish runs therefore means that its block was never closed.
    void BlockClosed() override { m_pOpenType = nullptr; }
    void FieldWithoutColon(const std::string& strLine) override;
    void TypeWordMissing(const std::string& strTypeText) override;
    void TypeWordFound(const char* pszWord, const std::string& strTypeText) override;
    void NestedTypeLookedUp(const std::string& strName, const StructType* pFound, bool bSelf) override;
    void NestingBounded(const StructType& open, const StructType& nested) override;
    void FieldAdded(const StructField& field) override;
    void LabelRead(const char* pszUpper, uint32_t nAddress, const std::string& strName) override;
    void LabelNameRefused(const std::string& strName) override
    {
        Add("label name '" + strName + "' holds a control character: the line is ignored");
    }

private:
    // A type name that found no type, explained once every type is known.
    struct MissingType {
        int nLine;
        std::string strName;
        bool bNested; // a STRUCT field's type, not a STRUC line's
    };

    void ExplainMissingType(const MissingType& missing);
    void CheckRegionOrder();
    void CheckRegionsInImage(const DefCheckImage& image);
    // Throws for a type that TypeDeclared has not seen, and for null.
    int LineOf(const StructType* pType) const { return m_typeLines.at(pType); }
    // The first type declared under the name (or under its upper case), or null.
    static const StructType* FirstOf(const std::unordered_map<std::string, const StructType*>& types,
                                     const std::string& strName)
    {
        const auto found = types.find(strName);
        return found != types.end() ? found->second : nullptr;
    }

    const RegionDefinitions& m_defs;
    int m_nLine = 0;
    std::vector<DefFinding> m_findings;
    // Keyed by pointer because two types may share a name and still need their own lines.
    std::map<const StructType*, int> m_typeLines;
    // The first type of each name, and of each name in upper case: a file
    // declaring a great many types is checked without walking them per line.
    std::unordered_map<std::string, const StructType*> m_firstByName;
    // Only used to suggest a name that differs in case, after the exact name has failed.
    std::unordered_map<std::string, const StructType*> m_firstByUpperName;
    std::map<const Region*, int> m_regionLines;
    std::set<const Region*> m_unlisted; // already reported as listing nothing
    std::vector<MissingType> m_missingTypes;
    std::map<uint32_t, std::pair<int, std::string>> m_names; // address: line and first name
    // Null outside a STRUCT block.
    const StructType* m_pOpenType = nullptr;
};

void CDefChecker::KeywordMissing(const std::string& strUpper)
{
    if (TrimBlanks(strUpper).empty())
        return; // a line of blanks is as harmless as an empty one
    // Tested before the hints, so that a misplaced END or ENDS gets its own message rather than a
    // guess at a misspelt keyword.
    if (IsEndWithBlanks(strUpper)) {
        Add(std::string(kEndWithBlanks) + ": line ignored");
    } else if (strUpper.starts_with("ENDS")) {
        Add("ENDS outside a STRUCT block: line ignored");
    } else {
        const std::string strHint = WordHint(strUpper, DefinitionKeywords(), "keyword");
        Add("line ignored: " + (strHint.empty() ? std::string("it begins with no keyword") : strHint));
    }
}

void CDefChecker::KeywordFound(const char* pszKeyword, const std::string& strUpper)
{
    // Compares the whole first word with the keyword that was matched. With CODE as the keyword, a
    // line starting with CODES is reported as read as CODE, while CODE followed by a blank gives
    // no finding.
    const std::string_view first = FirstWord(strUpper);
    if (first != pszKeyword)
        Add(std::string("'").append(first).append("' is read as the keyword ").append(pszKeyword));
}

void CDefChecker::NumbersRead(DefNumbers nNumbers, const char* pszWord, const char* pszText)
{
    static constexpr const char* kRoles[] = {"first address", "last address"};
    static constexpr const char* kTableRoles[] = {"first address", "entry count", "table base"};
    static constexpr const char* kCountRoles[] = {"count"};
    // The span only views one of the arrays above; they are static, so the view stays valid after
    // the switch.
    std::span<const char* const> roles;
    switch (nNumbers) {
    case DefNumbers::Range: roles = kRoles; break;
    // Without a table base on the line, only the first two roles apply, so the base is not
    // reported as missing.
    case DefNumbers::Entries: roles = std::span(kTableRoles).first(2); break;
    case DefNumbers::EntriesAndBase: roles = kTableRoles; break;
    case DefNumbers::Count: roles = kCountRoles; break;
    }
    // A bare BYTE is one byte, as meant; a bare DATA or CHAR takes none.
    const bool bMissingMatters = !(nNumbers == DefNumbers::Count && std::string_view(pszWord) == "BYTE");
    for (std::string& s : ExplainNumbers(pszText, roles, bMissingMatters))
        Add(std::move(s));
}

void CDefChecker::StrucWithoutRange(const std::string& strRest)
{
    // The first case that fits wins: nothing behind the keyword, then a tab that became part of
    // the name, then a name with no numbers behind it.
    if (strRest.empty())
        Add("STRUC line ignored: it names no type");
    else if (strRest.find('\t') != std::string::npos)
        Add("STRUC line ignored: only a space, not a tab, ends the type name");
    else
        Add("STRUC line ignored: no addresses behind the type name '" + strRest + "'");
}

void CDefChecker::StrucTypeLookedUp(const std::string& strName, const StructType* pFound)
{
    // Not reported yet: the type may still be declared further down, and the message depends on
    // that.
    if (pFound == nullptr)
        m_missingTypes.push_back({m_nLine, strName, false});
}

void CDefChecker::TypeDeclared(const StructType& type)
{
    // Recorded before anything else, because LineOf below and in later callbacks relies on it.
    m_typeLines[&type] = m_nLine;
    m_pOpenType = &type;
    const std::string& strName = type.m_strName;
    // try_emplace leaves an existing entry alone, so pFirst is this type only if the name is new.
    // For a second declaration it points to the earlier one, which the message further down names.
    const StructType* pFirst = m_firstByName.try_emplace(strName, &type).first->second;
    m_firstByUpperName.try_emplace(UpperCased(strName), &type);
    if (strName.empty()) {
        Add("STRUCT line declares a type without a name");
        return;
    }
    // A STRUC line ends the type name at a space, so a name that holds one can't be written there.
    // A field can still use it, since its type name runs to the end of the line.
    if (strName.find(' ') != std::string::npos)
        Add("type name '" + strName +
            "' holds a space: the name runs to the end of the line, and no STRUC line "
            "can name it");
    if (pFirst != &type)
        Add("type '" + strName + "' is declared before, at line " + std::to_string(LineOf(pFirst)) +
            ": that one is found by its name");
}

void CDefChecker::FieldWithoutColon(const std::string& strLine)
{
    const std::string strUpper = UpperCased(strLine);
    if (TrimBlanks(strUpper).empty())
        return;
    // The order goes from exact to general: a blank-padded END, then ENDS behind blanks, then any
    // keyword, and only then a plain field that lacks its colon.
    if (IsEndWithBlanks(strUpper))
        Add(std::string(kEndWithBlanks) + ": line ignored");
    else if (TrimBlanks(strUpper).starts_with("ENDS"))
        Add("ENDS with blanks before it does not close the block: line ignored");
    else if (BeginsWithKeyword(strUpper))
        Add("line ignored: no keyword is read inside the STRUCT block opened at line " +
            std::to_string(LineOf(m_pOpenType)) + " (ENDS missing?)");
    else
        Add("field line without a colon: ignored");
}

void CDefChecker::TypeWordMissing(const std::string& strTypeText)
{
    if (TrimBlanks(strTypeText).empty()) {
        Add("field line ignored: no type word behind the colon");
        return;
    }
    // Falls back to quoting the first word when no type word is close enough. The blanks are
    // trimmed for that quote, since FirstWord returns nothing for text that starts with one.
    const std::string strHint = WordHint(strTypeText, DefinitionTypeWords(), "type word");
    Add("field line ignored: " +
        (strHint.empty() ? std::string("'").append(FirstWord(TrimBlanks(strTypeText))).append("' is no type word")
                         : strHint));
}

void CDefChecker::TypeWordFound(const char* pszWord, const std::string& strTypeText)
{
    // The same whole-word comparison as in KeywordFound, for the word behind the colon.
    const std::string_view first = FirstWord(strTypeText);
    if (first != pszWord)
        Add(std::string("'").append(first).append("' is read as the type word ").append(pszWord));
}

void CDefChecker::NestedTypeLookedUp(const std::string& strName, const StructType* pFound, bool bSelf)
{
    // Tested first, so a type naming itself is explained at once and never lands among the missing
    // types.
    if (bSelf)
        Add("type '" + strName + "' cannot contain itself: the field gets no type and size 0");
    else if (pFound == nullptr)
        m_missingTypes.push_back({m_nLine, strName, true});
}

// Two limits can refuse a nested type, one on depth and one on instance lines. The depth is tested
// again here to tell which it was: a nested type that is already kMostDepth deep would make one
// level too many. Otherwise the line limit is the one reported.
void CDefChecker::NestingBounded(const StructType& open, const StructType& nested)
{
    Add("type '" + nested.m_strName + "' nested in '" + open.m_strName + "' would make " +
        (nested.Depth() + 1 > StructType::kMostDepth
             ? "more than " + std::to_string(StructType::kMostDepth) + " levels of nesting"
             : "an instance of more than " + std::to_string(StructType::kMostInstanceLines) + " lines") +
        ": the field gets no type and size 0");
}

void CDefChecker::FieldAdded(const StructField& field)
{
    // The size is shown as its unsigned 32-bit pattern, so -1 appears as FFFFFFFF, the way a count
    // would be written in the file.
    if (field.m_nSize < 0)
        Add("count " + HexText(static_cast<uint32_t>(field.m_nSize)) + " makes the field's size negative");
}

void CDefChecker::LabelRead(const char* pszUpper, uint32_t nAddress, const std::string& strName)
{
    const std::string_view upper(pszUpper);
    if (TrimBlanks(upper).empty())
        return;
    // This case and the keyword case return early, so a misplaced directive gives a single finding
    // and its accidental address does not take a place in m_names.
    if (IsEndWithBlanks(upper)) {
        Add(std::string(kEndWithBlanks) + ": read as a label line");
        return;
    }
    if (BeginsWithKeyword(upper) || upper.starts_with("ENDS")) {
        Add("no keyword is read in the LABEL section: read as a label line");
        return;
    }
    // No return here: a badly written address and a missing or duplicate name on the same line are
    // separate findings.
    if (std::string s = ExplainLabelAddress(pszUpper, strName); !s.empty())
        Add(std::move(s));
    if (strName.empty()) {
        Add("label line names nothing");
        return;
    }
    const auto [it, bNew] = m_names.try_emplace(nAddress, m_nLine, strName);
    if (!bNew)
        Add("address " + AddressText(nAddress) + " is already named '" + it->second.second + "' at line " +
            std::to_string(it->second.first) + ": '" + strName + "' is ignored");
}

// Tries the likely causes from the most certain to the vaguest and reports just one. Must run
// after parsing, when the name maps hold every type.
void CDefChecker::ExplainMissingType(const MissingType& missing)
{
    const std::string strEffect = missing.bNested ? "the field gets no type and size 0" : "the region lists nothing";
    const std::string strName = "type '" + Printable(missing.strName) + "'";
    // The lookup failed while the line was read, yet the name exists now, so its declaration must
    // come later in the file.
    if (const StructType* p = FirstOf(m_firstByName, missing.strName)) {
        AddAt(missing.nLine, strName + " is declared later, at line " + std::to_string(LineOf(p)) +
                                 ": only types declared before are found; " + strEffect);
        return;
    }
    // An exact match was ruled out above, so a hit here can differ only in case, as with player
    // and Player.
    if (const StructType* p = FirstOf(m_firstByUpperName, UpperCased(missing.strName))) {
        AddAt(missing.nLine, strName + " is not declared; '" + p->m_strName + "' (line " + std::to_string(LineOf(p)) +
                                 ") differs in case: " + strEffect);
        return;
    }
    // Blanks are part of the name as it was looked up, so "Player" followed by a tab does not find
    // Player. Only reported when the trimmed name is really declared.
    const std::string_view trimmed = TrimBlanks(missing.strName);
    if (trimmed != missing.strName && FirstOf(m_firstByName, std::string(trimmed)) != nullptr) {
        AddAt(missing.nLine, strName + " is not declared: the blanks around the name are part of it; " + strEffect);
        return;
    }
    // A STRUC line's name ends only at a space; a field's runs to the line's end.
    const std::string_view first = FirstWord(trimmed);
    // Catches more text behind a valid name, such as Player, a tab and an address on a STRUC line.
    // The two kinds of line end a name differently, so the reason given depends on bNested.
    if (first != trimmed && FirstOf(m_firstByName, std::string(first)) != nullptr) {
        AddAt(missing.nLine, strName + " is not declared: " +
                                 (missing.bNested ? "the name runs to the end of the line"
                                                  : "only a space, not a tab, ends the type name") +
                                 "; " + strEffect);
        return;
    }
    AddAt(missing.nLine, strName + " is not declared: " + strEffect);
}

// The walk never moves back: a region that begins at or below the furthest
// end reached so far is passed over, or listed only from that end on.
void CDefChecker::CheckRegionOrder()
{
    // The region with the furthest end so far, not simply the previous one: a short region inside
    // a long one must not pull the reach back.
    const Region* pReach = nullptr;
    for (const Region* r = m_defs.m_pRegions; r != nullptr; r = r->m_pNext) {
        const int nLine = m_regionLines.at(r);
        const std::string strRange = "region " + RangeText(r->m_nFirst, r->m_nLast);
        // An inverted range is left before the reach is updated, so it can't affect how later
        // regions are judged.
        if (r->m_nLast < r->m_nFirst) {
            AddAt(nLine, strRange + " ends below its first address: nothing is listed");
            m_unlisted.insert(r);
            continue;
        }
        // Equal addresses overlap because both ends are inclusive. After 1000-1FFF, a region
        // 1FFF-2FFF is listed from 2000 on, and one ending at 1FFF or below is passed over
        // entirely.
        if (pReach != nullptr && r->m_nFirst <= pReach->m_nLast) {
            const std::string strOther = "the region at line " + std::to_string(m_regionLines.at(pReach)) + " (" +
                                         RangeText(pReach->m_nFirst, pReach->m_nLast) + ")";
            if (r->m_nLast <= pReach->m_nLast) {
                AddAt(nLine, strRange + " lies below the end of " + strOther + ": the walk passes over it");
                m_unlisted.insert(r);
            } else {
                // Adding 1 can't overflow here: this region ends above the reach, so the reach
                // ends below FFFFFFFF.
                AddAt(nLine, strRange + " overlaps " + strOther + ": it is listed only from " +
                                 AddressText(pReach->m_nLast + 1) + " on");
            }
        }
        // On equal ends the earlier region stays the one that messages refer to.
        if (pReach == nullptr || r->m_nLast > pReach->m_nLast)
            pReach = r;
    }
}

void CDefChecker::CheckRegionsInImage(const DefCheckImage& image)
{
    // An image whose addresses wrap past FFFFFFFF has no single range to
    // compare with; such a layout is left unchecked.
    const uint64_t nImageLast = uint64_t{image.nBase} + image.nLength - 1;
    // Computed in 64 bits so that a wrap shows as a value above FFFFFFFF. Base 80010000 with
    // length 1000 (hex) ends at 80010FFF and passes. An empty image has no last byte and is left
    // out as well.
    if (image.nLength == 0 || nImageLast > 0xFFFFFFFFu)
        return;
    // The end position is inclusive and cut to the last byte. The subtraction can't wrap, since a
    // zero length has returned above.
    const uint32_t nLastPos = std::min(image.nEnd, image.nLength - 1);
    // False when the span starts behind its own end; nSpanFirst and nSpanLast then describe no
    // real range, and the span test below is skipped.
    const bool bSpan = image.nStart <= nLastPos;
    const uint32_t nSpanFirst = image.nBase + image.nStart;
    const uint32_t nSpanLast = image.nBase + nLastPos;
    const std::string strImage = "the image (" + RangeText(image.nBase, static_cast<uint32_t>(nImageLast)) + ")";
    const std::string strSpan = "the span (" + RangeText(nSpanFirst, nSpanLast) + ")";
    for (const Region* r = m_defs.m_pRegions; r != nullptr; r = r->m_pNext) {
        // Regions that CheckRegionOrder found to list nothing already have their finding; a second
        // reason would only repeat it.
        if (m_unlisted.contains(r))
            continue;
        const int nLine = m_regionLines.at(r);
        const std::string strRange = "region " + RangeText(r->m_nFirst, r->m_nLast);
        // At most one finding per region: wholly outside the image, partly outside it, or inside
        // the image but wholly outside the span. A region that merely overlaps the edge of the
        // span is not reported.
        if (r->m_nLast < image.nBase || r->m_nFirst > nImageLast)
            AddAt(nLine, strRange + " lies outside " + strImage + ": nothing is listed");
        else if (r->m_nFirst < image.nBase || r->m_nLast > nImageLast)
            AddAt(nLine, strRange + " reaches outside " + strImage);
        else if (bSpan && (r->m_nLast < nSpanFirst || r->m_nFirst > nSpanLast))
            AddAt(nLine, strRange + " lies outside " + strSpan + ": nothing is listed");
    }
}

// Adds the whole-file findings behind those made while parsing, then puts all of them in line
// order.
std::vector<DefFinding> CDefChecker::Finish(const DefCheckImage* pImage)
{
    if (m_pOpenType != nullptr)
        AddAt(LineOf(m_pOpenType), "STRUCT block '" + m_pOpenType->m_strName +
                                       "' is not closed by ENDS: every later line is read as one of its fields");
    // Sizes are final only now that all fields have been read. The finding goes to the line that
    // declares the type, not to the lines that use it.
    for (const StructType* p = m_defs.m_pTypes; p != nullptr; p = p->m_pNext) {
        if (p->Size() == 0)
            AddAt(LineOf(p), "type '" + p->m_strName + "' has size 0: a STRUC region of it lists nothing");
        else if (p->Size() < 0)
            AddAt(LineOf(p), "type '" + p->m_strName + "' has a negative size: a STRUC region of it lists nothing");
    }
    for (const MissingType& missing : m_missingTypes)
        ExplainMissingType(missing);
    CheckRegionOrder(); // before the image's checks, which leave out what it found unlisted
    if (pImage != nullptr)
        CheckRegionsInImage(*pImage);
    // Stable, so several findings on one line keep the order in which they were made.
    std::stable_sort(m_findings.begin(), m_findings.end(),
                     [](const DefFinding& a, const DefFinding& b) { return a.nLine < b.nLine; });
    // A member is not moved on return by itself, so the move avoids a copy. It also leaves
    // m_findings without its content, which is why Finish is good for one call only.
    return std::move(m_findings);
}

// The comment signs must stand at the very start of the line; behind a blank they don't count.
bool IsBlankOrComment(const std::string& strLine)
{
    return TrimBlanks(strLine).empty() || strLine.starts_with("//");
}

} // namespace

// Without an image the regions are still checked against each other, but not against any address
// range.
std::vector<DefFinding> CheckDefinitionText(const std::string& strText, const DefCheckImage* pImage)
{
    RegionDefinitions defs("");
    CDefChecker checker(defs);
    // No label table: the check names nothing, and labels are checked by
    // what the parser reports of them.
    CDefParser parser(defs, nullptr, &checker);
    // 0 means that no END has been met, which works because lines count from 1.
    int nEndLine = 0;
    ForEachDefinitionPiece(strText, [&](const std::string& strLine, const DefinitionPiece& piece) {
        checker.SetLine(piece.nLine);
        // Behind END, blank and comment lines are harmless. The first other line gets one finding
        // and returns false, so a long tail does not produce a finding for each line.
        if (nEndLine != 0) {
            if (IsBlankOrComment(strLine))
                return true;
            checker.Add("not read: the END at line " + std::to_string(nEndLine) + " ended the file");
            return false;
        }
        // Tests for one piece number rather than for any later piece, so a line cut into many
        // pieces is reported once.
        if (piece.nPiece == 1)
            checker.Add("line longer than 199 characters: read in pieces of 199, each a line of its own");
        if (piece.bCutAtNul)
            checker.Add("NUL byte: the rest of the line is not read");
        // A false result marks END. The walk goes on all the same, to see whether anything follows
        // it.
        if (!parser.Line(strLine))
            nEndLine = piece.nLine;
        return true;
    });
    return checker.Finish(pImage);
}
