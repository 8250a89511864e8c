// The names an assembler source gives addresses: the user's, where given, else generated ones.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace gas {

// By rank: a name of a higher kind replaces a lower one at the same address.
enum class SymbolKind : uint8_t {
    Local,     // .LXXXXXXXX: branch targets, jump-table entries
    Data,      // D_XXXXXXXX
    JumpTable, // jtbl_XXXXXXXX
    Function,  // func_XXXXXXXX
    User,      // from a .def LABEL section or a symbol file
};

struct Symbol {
    uint32_t nAddress = 0;
    SymbolKind kind = SymbolKind::Local;
    bool bFunction = false; // a function starts here (.type, .size)
    uint32_t nEnd = 0;      // functions: one past their last byte
    std::string strName;
};

class CSymbols {
public:
    // A name the user chose. Characters GNU as cannot take become '_', a
    // name that would read as a register, a number or one of the writer's
    // own names gets a leading '_', and a name already used for another
    // address gets the address appended. The first name for an address wins.
    void AddUser(uint32_t nAddress, std::string_view name);
    // A generated name of this kind, unless the address has a better one.
    void Add(uint32_t nAddress, SymbolKind kind);
    // Marks a function (adding func_XXXXXXXX when it has no name yet).
    void AddFunction(uint32_t nStart, uint32_t nEnd);

    // Sorts by address and settles every address's one name; call once,
    // after the last Add.
    void Freeze();

    // After Freeze: the symbol of an address, or null.
    const Symbol* Find(uint32_t nAddress) const;
    // Index of the first symbol at or above nAddress (size() when none).
    size_t LowerBound(uint32_t nAddress) const;
    const std::vector<Symbol>& All() const { return m_symbols; }

    static std::string Generated(uint32_t nAddress, SymbolKind kind);

private:
    std::vector<Symbol> m_symbols;
    bool m_bFrozen = false;
};

} // namespace gas
