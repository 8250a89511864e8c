// The line-by-line reader of region definition files.
#pragma once

#include "regions/DefObserver.h"
#include "regions/RegionDefinitions.h"

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Longest piece of a line taken at once; the rest is read as the next line.
inline constexpr size_t kMaxDefinitionLine = 199;

// Splits the file's text into lines as the format has always been read: a
// CR LF or LF ends a line, a line longer than kMaxDefinitionLine comes in
// pieces, and a line stops at a NUL byte. fnLine returns false to stop.
void ForEachDefinitionLine(const std::string& strText, const std::function<bool(const std::string&)>& fnLine);

// Where a line handed out by ForEachDefinitionPiece came from.
struct DefinitionPiece {
    int nLine;      // line of the file, from 1
    int nPiece;     // 0 for a line's first piece, 1 and on for the rest of a long line
    bool bCutAtNul; // a NUL byte ended the piece early; the rest up to kMaxDefinitionLine is lost
};

// ForEachDefinitionLine, with each piece's place in the file.
void ForEachDefinitionPiece(const std::string& strText,
                            const std::function<bool(const std::string&, const DefinitionPiece&)>& fnPiece);

// The text behind the first word, as ParseRangeLine skips it.
const char* SkipFirstWord(const char* pszText);
// The text as the parser compares it: ASCII letters upper-cased, into a
// buffer the caller keeps (a file's lines reuse one) or as a new string.
void UpperCaseInto(std::string_view s, std::string& strUpper);
std::string UpperCased(std::string_view s);
// Blanks of names, labels and first words: the control characters, the
// space and every byte of the upper half.
bool IsDefinitionBlank(char c);

// The keywords of top-level lines and the type words of field lines, in the
// order the parser tries them.
std::vector<std::string_view> DefinitionKeywords();
std::vector<std::string_view> DefinitionTypeWords();

class CLabelTable;

class CDefParser {
public:
    // Names go to pLabels (none when null); an observer, if given, is told
    // every decision and changes none of them.
    CDefParser(RegionDefinitions& defs, CLabelTable* pLabels, CDefObserver* pObserver = nullptr);
    // Takes one line; returns false once the file's END line has been read.
    bool Line(const std::string& strLine);

private:
    enum class State { TopLevel, StructBlock, Labels };

    void KeywordLine(const std::string& strLine, const std::string& strUpper);
    void StrucLine(const std::string& strLine);
    void StructLine(const std::string& strLine);
    void FieldLine(const std::string& strLine, const std::string& strUpper);
    void LabelLine(const std::string& strLine, const std::string& strUpper);
    void AddRegion(RegionKind nKind, uint32_t nFirst, uint32_t nLast, RegionParam param);

    void AddType(StructType* pType);
    StructType* FindType(const std::string& strName) const;

    RegionDefinitions& m_defs;
    CLabelTable* m_pLabels;
    CDefObserver& m_observer;
    Region* m_pLastRegion = nullptr;
    // The last type and the types by name, so that a file of a great many
    // types is read in time linear in its length.
    StructType* m_pLastType = nullptr;
    std::unordered_map<std::string, StructType*> m_typesByName; // the first declared of each name
    StructType* m_pOpenType = nullptr;
    State m_nState = State::TopLevel;
    std::string m_strUpper; // the line in hand, upper-cased
};
