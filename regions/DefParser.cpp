// Parser of region definition files: keyword lines, STRUCT blocks and the LABEL section.
#include "regions/DefParser.h"

#include "labels/LabelTable.h"
#include "platform/HexDigits.h"
#include "platform/SafeText.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string_view>

namespace {

enum class LineShape {
    Range,  // first and last address
    Table,  // first address, entry count and, for some, a table base
    Struc,  // struct type name, first and last address
    Struct, // opens a STRUCT block
    Label,  // begins the LABEL section
};

struct KeywordRow {
    const char* pszKeyword;
    LineShape nShape;
    RegionKind nKind;
    uint32_t nEntrySize; // Table lines: bytes per entry
    bool bTableBase;     // Table lines: a third number is the table base
};

// Tried in this order; the first keyword the line begins with decides, so
// STRUCT must come before STRUC.
constexpr KeywordRow kKeywords[] = {
    {"DATA", LineShape::Range, RegionKind::DATA, 0, false},
    {"CHAR", LineShape::Range, RegionKind::CHAR, 0, false},
    {"CODE", LineShape::Range, RegionKind::CODE, 0, false},
    {"STRING", LineShape::Range, RegionKind::STRING, 0, false},
    {"LABEL", LineShape::Label, RegionKind::DATA, 0, false},
    {"JMPTBL", LineShape::Table, RegionKind::JMPTBL, 2, true},
    {"FTABLE", LineShape::Table, RegionKind::FTABLE, 4, false},
    {"POINTER", LineShape::Range, RegionKind::POINTER, 0, false},
    {"TRAPTABLE", LineShape::Table, RegionKind::TRAPTABLE, 4, true},
    {"STRUCT", LineShape::Struct, RegionKind::STRUC, 0, false},
    {"STRUC", LineShape::Struc, RegionKind::STRUC, 0, false},
};

struct TypeWordRow {
    const char* pszWord;
    FieldKind nKind;
    bool bCount; // a count follows the word
};

// Tried in this order, right behind the colon.
constexpr TypeWordRow kTypeWords[] = {
    {"POINTER", FieldKind::POINTER, false}, {"WORD", FieldKind::WORD, false}, {"BYTE", FieldKind::BYTE, true},
    {"DWORD", FieldKind::DWORD, false},     {"DATA", FieldKind::DATA, true},  {"CHAR", FieldKind::CHAR, true},
    {"STRUCT", FieldKind::STRUCT, false},
};

constexpr size_t kStrucKeywordLength = 5; // "STRUC"
constexpr size_t kStructWordLength = 6;   // "STRUCT"

// The text from nFrom on, spaces (and only spaces) skipped.
std::string AfterSpaces(const std::string& s, size_t nFrom)
{
    while (nFrom < s.size() && s[nFrom] == ' ')
        ++nFrom;
    return nFrom < s.size() ? s.substr(nFrom) : std::string();
}

} // namespace

void UpperCaseInto(std::string_view s, std::string& strUpper)
{
    strUpper.assign(s);
    // Without a branch, so that the compiler does it many bytes at a time.
    for (char& c : strUpper)
        c = static_cast<char>(c - (c >= 'a' && c <= 'z' ? 'a' - 'A' : 0));
}

std::string UpperCased(std::string_view s)
{
    std::string strUpper;
    UpperCaseInto(s, strUpper);
    return strUpper;
}

bool IsDefinitionBlank(char c)
{
    const auto b = static_cast<unsigned char>(c);
    return b <= 32 || b >= 128;
}

std::vector<std::string_view> DefinitionKeywords()
{
    std::vector<std::string_view> words;
    for (const KeywordRow& row : kKeywords)
        words.emplace_back(row.pszKeyword);
    return words;
}

std::vector<std::string_view> DefinitionTypeWords()
{
    std::vector<std::string_view> words;
    for (const TypeWordRow& row : kTypeWords)
        words.emplace_back(row.pszWord);
    return words;
}

uint32_t ParseHexToken(const char*& pCursor)
{
    const char* p = pCursor;
    while (*p != '\0' && (static_cast<unsigned char>(*p) < '0' || static_cast<unsigned char>(*p) >= 128))
        ++p;
    if (*p == '\0')
        return 0;
    uint32_t nValue = 0;
    for (int d; (d = HexDigitValue(*p)) >= 0; ++p)
        nValue = nValue * 16 + static_cast<uint32_t>(d);
    pCursor = p;
    return nValue;
}

void ParseRangeLine(const char* pszText, uint32_t& nFirst, uint32_t& nSecond, uint32_t* pThird)
{
    nFirst = 0;
    nSecond = 0;
    const char* p = SkipFirstWord(pszText);
    nFirst = ParseHexToken(p);
    nSecond = ParseHexToken(p);
    if (pThird != nullptr)
        *pThird = ParseHexToken(p);
}

const char* SkipFirstWord(const char* pszText)
{
    const char* p = pszText;
    while (*p != '\0' && !IsDefinitionBlank(*p))
        ++p;
    return p;
}

void ForEachDefinitionLine(const std::string& strText, const std::function<bool(const std::string&)>& fnLine)
{
    ForEachDefinitionPiece(strText,
                           [&fnLine](const std::string& strLine, const DefinitionPiece&) { return fnLine(strLine); });
}

void ForEachDefinitionPiece(const std::string& strText,
                            const std::function<bool(const std::string&, const DefinitionPiece&)>& fnPiece)
{
    const size_t n = strText.size();
    // Length of the line end at i: LF, or CR LF as text-mode reading sees it.
    auto lineEnd = [&](size_t i) -> size_t {
        if (strText[i] == '\n')
            return 1;
        return strText[i] == '\r' && i + 1 < n && strText[i + 1] == '\n' ? 2 : 0;
    };
    size_t i = 0;
    DefinitionPiece piece{1, 0, false};
    // One line's buffer for the whole file: a file of a hundred thousand
    // lines would otherwise allocate (and grow) as many strings.
    std::string strLine;
    while (i < n) {
        // The piece ends at the first line end that begins within
        // kMaxDefinitionLine characters; every line end holds an LF, one
        // behind the limit included when its CR is the piece's last.
        const size_t nLimit = std::min(n, i + kMaxDefinitionLine);
        size_t j = nLimit;
        size_t nEnd = 0;
        const size_t nSearched = std::min(n, nLimit + 1) - i;
        if (const auto* pLf = static_cast<const char*>(std::memchr(strText.data() + i, '\n', nSearched))) {
            const auto k = static_cast<size_t>(pLf - strText.data());
            const size_t nAt = k > i && strText[k - 1] == '\r' ? k - 1 : k;
            if (nAt < nLimit) {
                j = nAt;
                nEnd = k + 1 - nAt;
            }
        }
        // The piece stops at a NUL byte.
        const char* pPiece = strText.data() + i;
        const auto* pNul = static_cast<const char*>(std::memchr(pPiece, '\0', j - i));
        piece.bCutAtNul = pNul != nullptr;
        strLine.assign(pPiece, pNul != nullptr ? static_cast<size_t>(pNul - pPiece) : j - i);
        i = j + nEnd;
        bool bEnded = nEnd != 0;
        // A full piece whose line ends right behind it takes the line end too.
        if (!bEnded && i < n) {
            nEnd = lineEnd(i);
            i += nEnd;
            bEnded = nEnd != 0;
        }
        if (!fnPiece(strLine, piece))
            return;
        if (bEnded) {
            ++piece.nLine;
            piece.nPiece = 0;
        } else {
            ++piece.nPiece;
        }
    }
}

namespace {

// Hears nothing: the parser of a run has no one to explain itself to.
CDefObserver g_silentObserver;

} // namespace

CDefParser::CDefParser(RegionDefinitions& defs, CLabelTable* pLabels, CDefObserver* pObserver)
    : m_defs(defs), m_pLabels(pLabels), m_observer(pObserver != nullptr ? *pObserver : g_silentObserver)
{
    for (m_pLastRegion = defs.m_pRegions; m_pLastRegion != nullptr && m_pLastRegion->m_pNext != nullptr;)
        m_pLastRegion = m_pLastRegion->m_pNext;
    for (StructType* pType = defs.m_pTypes; pType != nullptr; pType = pType->m_pNext) {
        m_pLastType = pType;
        m_typesByName.emplace(pType->m_strName, pType);
    }
}

void CDefParser::AddType(StructType* pType)
{
    if (m_pLastType == nullptr)
        m_defs.m_pTypes = pType;
    else
        m_pLastType->m_pNext = pType;
    m_pLastType = pType;
    m_typesByName.emplace(pType->m_strName, pType);
}

// As FindStructType over the types read so far, without walking them.
StructType* CDefParser::FindType(const std::string& strName) const
{
    const auto found = m_typesByName.find(strName);
    return found != m_typesByName.end() ? found->second : nullptr;
}

bool CDefParser::Line(const std::string& strLine)
{
    if (strLine.empty())
        return true;
    // Into the parser's own buffer: a new string a line was most of the
    // parse's allocations.
    UpperCaseInto(strLine, m_strUpper);
    const std::string& strUpper = m_strUpper;
    if (strUpper == "END")
        return false;
    if (strUpper.starts_with("//"))
        return true;
    switch (m_nState) {
    case State::Labels: LabelLine(strLine, strUpper); break;
    case State::StructBlock:
        if (strUpper.starts_with("ENDS")) {
            m_nState = State::TopLevel;
            m_pOpenType = nullptr;
            m_observer.BlockClosed();
        } else {
            FieldLine(strLine, strUpper);
        }
        break;
    case State::TopLevel: KeywordLine(strLine, strUpper); break;
    }
    return true;
}

void CDefParser::AddRegion(RegionKind nKind, uint32_t nFirst, uint32_t nLast, RegionParam param)
{
    if (m_pLastRegion == nullptr)
        m_pLastRegion = m_defs.m_pRegions = new Region(nKind, nFirst, nLast, param);
    else
        m_pLastRegion = m_pLastRegion->Append(nKind, nFirst, nLast, param);
    m_observer.RegionAdded(*m_pLastRegion);
}

void CDefParser::KeywordLine(const std::string& strLine, const std::string& strUpper)
{
    const KeywordRow* pRow = nullptr;
    for (const KeywordRow& row : kKeywords) {
        if (strUpper.starts_with(row.pszKeyword)) {
            pRow = &row;
            break;
        }
    }
    if (pRow == nullptr) {
        m_observer.KeywordMissing(strUpper);
        return;
    }
    m_observer.KeywordFound(pRow->pszKeyword, strUpper);
    uint32_t a = 0, b = 0, nBase = 0;
    switch (pRow->nShape) {
    case LineShape::Range:
        m_observer.NumbersRead(DefNumbers::Range, pRow->pszKeyword, SkipFirstWord(strUpper.c_str()));
        ParseRangeLine(strUpper.c_str(), a, b, nullptr);
        AddRegion(pRow->nKind, a, b, RegionParam{});
        break;
    case LineShape::Table:
        m_observer.NumbersRead(pRow->bTableBase ? DefNumbers::EntriesAndBase : DefNumbers::Entries, pRow->pszKeyword,
                               SkipFirstWord(strUpper.c_str()));
        ParseRangeLine(strUpper.c_str(), a, b, pRow->bTableBase ? &nBase : nullptr);
        // A count of 0 leaves the last address one below the first.
        AddRegion(pRow->nKind, a, a + pRow->nEntrySize * b - 1, RegionParam{.nTableBase = nBase});
        break;
    case LineShape::Struc: StrucLine(strLine); break;
    case LineShape::Struct: StructLine(strLine); break;
    case LineShape::Label: m_nState = State::Labels; break;
    }
}

void CDefParser::StrucLine(const std::string& strLine)
{
    const std::string strRest = AfterSpaces(strLine, kStrucKeywordLength);
    const size_t nSpace = strRest.find(' ');
    if (nSpace == std::string::npos) {
        m_observer.StrucWithoutRange(strRest);
        return;
    }
    uint32_t a = 0, b = 0;
    m_observer.NumbersRead(DefNumbers::Range, "STRUC", SkipFirstWord(strRest.c_str()));
    ParseRangeLine(strRest.c_str(), a, b, nullptr);
    const std::string strName = strRest.substr(0, nSpace);
    StructType* pType = FindType(strName);
    m_observer.StrucTypeLookedUp(strName, pType);
    AddRegion(RegionKind::STRUC, a, b, RegionParam{.pType = pType});
}

void CDefParser::StructLine(const std::string& strLine)
{
    const size_t nSpace = strLine.find(' ');
    auto* pType = new StructType(nSpace == std::string::npos ? std::string() : AfterSpaces(strLine, nSpace));
    AddType(pType);
    m_pOpenType = pType;
    m_nState = State::StructBlock;
    m_observer.TypeDeclared(*pType);
}

void CDefParser::FieldLine(const std::string& strLine, const std::string& strUpper)
{
    // Field lines are read only inside a STRUCT block, whose type is open.
    StructType* const pOpen = m_pOpenType;
    if (pOpen == nullptr)
        return;
    const size_t nColon = strLine.find(':');
    if (nColon == std::string::npos) {
        m_observer.FieldWithoutColon(strLine);
        return;
    }
    size_t nName = 0;
    while (nName < nColon && IsDefinitionBlank(strLine[nName]))
        ++nName;
    const std::string strName = strLine.substr(nName, nColon - nName);
    const std::string strType = strUpper.substr(nColon + 1);

    const TypeWordRow* pRow = nullptr;
    for (const TypeWordRow& row : kTypeWords) {
        if (strType.starts_with(row.pszWord)) {
            pRow = &row;
            break;
        }
    }
    // A line whose type word is unknown (a blank behind the colon, a typing
    // error) declares nothing: a field of no known size would shift every
    // field behind it.
    if (pRow == nullptr) {
        m_observer.TypeWordMissing(strType);
        return;
    }
    m_observer.TypeWordFound(pRow->pszWord, strType);

    uint32_t nCount = 0, nUnused = 0;
    if (pRow->bCount) {
        m_observer.NumbersRead(DefNumbers::Count, pRow->pszWord, SkipFirstWord(strType.c_str()));
        ParseRangeLine(strType.c_str(), nCount, nUnused, nullptr);
    }
    auto* pField = new StructField(strName, pRow->nKind, nCount);
    if (pRow->nKind == FieldKind::STRUCT) {
        const size_t nNested = nColon + 1 + kStructWordLength + 1;
        const std::string strNested = AfterSpaces(strLine, nNested);
        StructType* pNested = FindType(strNested);
        // A type may not contain itself: its instances would never end.
        const bool bSelf = pNested == pOpen;
        const bool bTooDeep = pNested != nullptr && !bSelf && !pOpen->MayNest(*pNested);
        pField->SetType(bSelf || bTooDeep ? nullptr : pNested);
        m_observer.NestedTypeLookedUp(strNested, pNested, bSelf);
        if (bTooDeep)
            m_observer.NestingBounded(*pOpen, *pNested);
    }
    pOpen->AddField(pField);
    m_observer.FieldAdded(*pField);
}

void CDefParser::LabelLine(const std::string& strLine, const std::string& strUpper)
{
    const char* pCursor = strUpper.c_str();
    const uint32_t nAddress = ParseHexToken(pCursor);
    size_t nFrom = static_cast<size_t>(pCursor - strUpper.c_str());
    while (nFrom < strLine.size() && IsDefinitionBlank(strLine[nFrom]))
        ++nFrom;
    size_t nTo = nFrom;
    while (nTo < strLine.size() && strLine[nTo] != ' ' && strLine[nTo] != ';' && strLine[nTo] != '\t')
        ++nTo;
    const std::string strName = strLine.substr(nFrom, nTo - nFrom);
    // A bare CR or an ESC would go into every line that shows the name.
    if (!strName.empty() && !IsPrintableName(strName)) {
        m_observer.LabelNameRefused(strName);
        return;
    }
    m_observer.LabelRead(strUpper.c_str(), nAddress, strName);
    if (!strName.empty() && m_pLabels != nullptr)
        m_pLabels->SetName(nAddress, strName);
}
