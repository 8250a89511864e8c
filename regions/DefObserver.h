// What the definition file parser decides, line by line, for whoever wants to explain it.
#pragma once

#include <cstdint>
#include <string>

struct Region;
struct StructField;
struct StructType;

// Which numbers a line's number text holds, in the order written.
enum class DefNumbers {
    Range,          // first and last address (range lines and STRUC lines)
    Entries,        // first address and entry count
    EntriesAndBase, // first address, entry count and table base
    Count,          // the count of a field's type word
};

// The parser calls these at each decision it takes; they see what it sees
// and change nothing of what it builds. Every call concerns the line most
// recently given to CDefParser::Line. The defaults ignore everything, so an
// observer overrides only what it explains.
class CDefObserver {
public:
    virtual ~CDefObserver() = default;

    // A top-level line that begins with no keyword: ignored.
    virtual void KeywordMissing(const std::string& /*strUpper*/) {}
    // The keyword the line begins with, which its first word may only begin with.
    virtual void KeywordFound(const char* /*pszKeyword*/, const std::string& /*strUpper*/) {}
    // pszText is the text the numbers are read from, its first word skipped
    // as the parser skips it; pszWord the keyword or type word they belong to.
    virtual void NumbersRead(DefNumbers /*nNumbers*/, const char* /*pszWord*/, const char* /*pszText*/) {}
    virtual void RegionAdded(const Region& /*region*/) {}

    // A STRUC line without a space behind its type name: ignored.
    virtual void StrucWithoutRange(const std::string& /*strRest*/) {}
    // The type a STRUC line names, and the type found for it (or null).
    virtual void StrucTypeLookedUp(const std::string& /*strName*/, const StructType* /*pFound*/) {}

    // A STRUCT line: the type is declared and its block opens.
    virtual void TypeDeclared(const StructType& /*type*/) {}
    virtual void BlockClosed() {}
    // A line of a block without a colon: ignored.
    virtual void FieldWithoutColon(const std::string& /*strLine*/) {}
    // strTypeText is the upper-case text behind the colon.
    virtual void TypeWordMissing(const std::string& /*strTypeText*/) {}
    virtual void TypeWordFound(const char* /*pszWord*/, const std::string& /*strTypeText*/) {}
    // A STRUCT field's nested type: the name, the type found for it (or
    // null), and whether it was refused because it is the open type itself.
    virtual void NestedTypeLookedUp(const std::string& /*strName*/, const StructType* /*pFound*/, bool /*bSelf*/) {}
    virtual void FieldAdded(const StructField& /*field*/) {}
    // Nesting pNested in pOpen would pass StructType's bounds: the field got no type.
    virtual void NestingBounded(const StructType& /*open*/, const StructType& /*nested*/) {}

    // A label line: pszUpper is the text its address is read from; strName
    // is empty when the line names nothing.
    virtual void LabelRead(const char* /*pszUpper*/, uint32_t /*nAddress*/, const std::string& /*strName*/) {}
    // A label line whose name holds a control byte: it names nothing.
    virtual void LabelNameRefused(const std::string& /*strName*/) {}
};
