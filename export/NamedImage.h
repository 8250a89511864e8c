// What the export writers (ELF, symbol_addrs.txt) read: the span's bytes, its sections and every name the run knows.
//
// The one seam between a run and its exports: a writer reads this and nothing of the analysis,
// so that whatever model of names a run has can feed every writer alike.
#pragma once

#include "labels/SymbolFile.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace exports {

enum class SectionKind : uint8_t {
    Text,     // code: executable
    ReadOnly, // strings, jump tables, constant tables
    Data,     // other data: writable
};

// A stretch of the span of one kind; the sections of a NamedImage are
// sorted, do not overlap and cover the span without a gap.
struct Section {
    uint32_t nAddress = 0;
    uint32_t nLength = 0;
    SectionKind kind = SectionKind::Data;
};

struct NamedImage {
    const uint8_t* pBytes = nullptr; // the span's bytes, as the file holds them
    uint32_t nAddress = 0;           // address of pBytes[0]
    uint32_t nLength = 0;            // the span ends below 2^32: nAddress + nLength does not wrap
    bool bLittleEndian = false;
    uint32_t nEntry = 0; // the executable's entry point, else the span's start
    std::optional<uint32_t> gp;
    std::vector<Section> sections;
    // Sorted by address, one per address, each name unique and made of
    // characters every tool takes (see BuildNamedImage); size 0 where none
    // is known. Symbols outside the span are kept: references name them.
    std::vector<SymbolName> symbols;

    bool InSpan(uint32_t n) const { return n - nAddress < nLength; }
};

} // namespace exports
