// The one model of a run's names that every writer reads: an address, its
// name, what lies there and how large, in a table sorted by address.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace symbols {

// What lies at a symbol's address, beyond its name.
enum class Kind : uint8_t {
    Unknown,   // a name only: the run decides what lies there
    Function,  // a function starts here
    Label,     // a place inside code or data, no object of its own (a branch target)
    JumpTable, // a table of code addresses
    String,    // a zero-terminated string
    Data,      // a data object
};

struct Symbol {
    uint32_t nAddress = 0;
    std::string strName;
    Kind type = Kind::Unknown;
    uint32_t nSize = 0;      // bytes; 0 when none is known
    std::string strDataType; // a Data object's type as written ("s32", "Vec3f"), else empty
};

inline Symbol Named(uint32_t nAddress, std::string strName, Kind type = Kind::Unknown)
{
    Symbol symbol;
    symbol.nAddress = nAddress;
    symbol.strName = std::move(strName);
    symbol.type = type;
    return symbol;
}

// Symbols by address, one per address: of the names given an address the
// first stays, as everywhere in a run (the user's come first, then what the
// analysis found, by rank).
class CTable {
public:
    void Add(Symbol symbol) { m_symbols.push_back(std::move(symbol)); }
    // Sorts and keeps the first symbol of each address; call once, after the last Add.
    void Freeze()
    {
        std::stable_sort(m_symbols.begin(), m_symbols.end(),
                         [](const Symbol& a, const Symbol& b) { return a.nAddress < b.nAddress; });
        m_symbols.erase(std::unique(m_symbols.begin(), m_symbols.end(),
                                    [](const Symbol& a, const Symbol& b) { return a.nAddress == b.nAddress; }),
                        m_symbols.end());
    }
    const std::vector<Symbol>& All() const { return m_symbols; }
    // After Freeze: the symbol of an address, or null.
    const Symbol* Find(uint32_t nAddress) const
    {
        const auto it = std::lower_bound(m_symbols.begin(), m_symbols.end(), nAddress,
                                         [](const Symbol& s, uint32_t a) { return s.nAddress < a; });
        return it != m_symbols.end() && it->nAddress == nAddress ? &*it : nullptr;
    }

private:
    std::vector<Symbol> m_symbols;
};

} // namespace symbols

// The names symbol files, executables and the run's exports carry are the model's symbols.
using SymbolType = symbols::Kind;
using SymbolName = symbols::Symbol;
