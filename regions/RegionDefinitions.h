// The region definition file's model: regions to list, record layouts and names.
#pragma once

#include "regions/RegionGlobals.h"
#include "regions/StructType.h"

#include <cstdint>
#include <string>

// The keywords of region lines; the enumerators bear the keywords themselves.
enum class RegionKind : int32_t { DATA = 0, CODE, JMPTBL, FTABLE, STRING, STRUC, POINTER, TRAPTABLE, CHAR };
inline constexpr int kRegionKindCount = 9;

// The one slot whose meaning depends on the region's kind.
union RegionParam {
    uint32_t nTableBase; // JMPTBL, TRAPTABLE: added to every entry
    StructType* pType;   // STRUC: not owned, null when the type was not found
};

struct Region {
    RegionKind m_nKind;
    RegionParam m_param;
    uint32_t m_nFirst;         // first address
    uint32_t m_nLast;          // last address, included
    Region* m_pNext = nullptr; // owned

    Region(RegionKind nKind, uint32_t nFirst, uint32_t nLast, RegionParam param);
    // Frees every region behind this one as well, without recursing.
    ~Region();
    Region(const Region&) = delete;
    Region& operator=(const Region&) = delete;

    // Links a new region behind the last one of the list this region begins.
    Region* Append(RegionKind nKind, uint32_t nFirst, uint32_t nLast, RegionParam param);
};

class RegionDefinitions {
public:
    // Parses the file at strPath and names the LABEL section's addresses in
    // *pLabels (null: nowhere). An empty path, a missing, unreadable or empty
    // file give empty definitions; nothing in a file is ever refused.
    explicit RegionDefinitions(const std::string& strPath, CLabelTable* pLabels = nullptr);
    ~RegionDefinitions();
    RegionDefinitions(const RegionDefinitions&) = delete;
    RegionDefinitions& operator=(const RegionDefinitions&) = delete;

    // Parses the text of a definition file as if read from a file.
    void ParseText(const std::string& strText, CLabelTable* pLabels = nullptr);

    Region* m_pRegions = nullptr;   // owned
    StructType* m_pTypes = nullptr; // owned
};

// The next hexadecimal number from pCursor on; moves the cursor behind it.
uint32_t ParseHexToken(const char*& pCursor);
// Skips the first word of pszText and reads two (or, with pThird, three)
// numbers; missing numbers read as 0.
void ParseRangeLine(const char* pszText, uint32_t& nFirst, uint32_t& nSecond, uint32_t* pThird);
