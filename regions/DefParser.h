// The line-by-line reader of region definition files.
#pragma once

#include "regions/RegionDefinitions.h"

#include <functional>
#include <string>

// Longest piece of a line taken at once; the rest is read as the next line.
inline constexpr size_t kMaxDefinitionLine = 199;

// Splits the file's text into lines as the format has always been read: a
// CR LF or LF ends a line, a line longer than kMaxDefinitionLine comes in
// pieces, and a line stops at a NUL byte. fnLine returns false to stop.
void ForEachDefinitionLine(const std::string& strText, const std::function<bool(const std::string&)>& fnLine);

class CDefParser {
public:
    explicit CDefParser(RegionDefinitions& defs);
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

    RegionDefinitions& m_defs;
    Region* m_pLastRegion = nullptr;
    StructType* m_pOpenType = nullptr;
    State m_nState = State::TopLevel;
};
