// The region definition file's model: regions to list and record layouts.
#pragma once

#include <cstdint>
#include <string>

enum RegionKind : int32_t { DATA = 0, CODE, JMPTBL, FTABLE, STRING, STRUC, POINTER, TRAPTABLE, CHAR };

struct StructType;

struct Region {
    RegionKind m_nKind;
    union {
        uint32_t nTableBase;
        StructType* pType;
    } m_param{};
    uint32_t m_nFirst;
    uint32_t m_nLast;
    Region* m_pNext = nullptr; // owned
};

class RegionDefinitions {
public:
    // Parses the file at strPath; a missing or unreadable file gives empty definitions.
    explicit RegionDefinitions(const std::string& strPath);
    ~RegionDefinitions();
    RegionDefinitions(const RegionDefinitions&) = delete;
    RegionDefinitions& operator=(const RegionDefinitions&) = delete;

    Region* m_pRegions = nullptr;   // owned
    StructType* m_pTypes = nullptr; // owned
};
