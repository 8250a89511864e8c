// The names an assembler source gives addresses: the user's, where given, else generated ones.
#pragma once

#include "gas/GasText.h"
#include "platform/LargeBlock.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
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

// The generated names' prefixes, by kind (a name is its prefix and the address).
inline constexpr std::string_view kGeneratedPrefixes[] = {".L", "D_", "jtbl_", "func_"};

// Whether name is the one generated for nAddress by a kind's prefix ("func_801F0000" at
// 801F0000): a suggested .def's label, which an overlay's files spell with its segment.
bool IsGeneratedName(std::string_view name, uint32_t nAddress);

// Generated names are not stored: an image has millions of them, and each
// is its kind's prefix and the address.
struct Symbol {
    uint32_t nAddress = 0;
    SymbolKind kind = SymbolKind::Local;
    bool bFunction = false; // a function starts here (.type, .size)
    uint32_t nEnd = 0;      // functions: one past their last byte
    uint32_t nUser = 0;     // User: index of the name, plus one
};

// Every name of a source, by address: a million and more for a large image.
using SymbolList = std::vector<Symbol, CLargeAllocator<Symbol>>;

class CSymbols {
public:
    // A name the user chose. Characters GNU as cannot take become '_', a
    // name that would read as a register, a number or one of the writer's
    // own names gets a leading '_', and a name already used for another
    // address gets the address appended. The first name for an address wins.
    void AddUser(uint32_t nAddress, std::string_view name);
    // A generated name of this kind, unless the address has a better one.
    void Add(uint32_t nAddress, SymbolKind kind);
    // Room for this many more Adds.
    void Reserve(size_t nMore) { m_symbols.reserve(m_symbols.size() + nMore); }
    // Generated names already sorted by address, one per address (the
    // highest kind): Freeze merges such runs instead of sorting them again.
    // Call after every other Add.
    void AddSortedRun(const std::vector<std::pair<uint32_t, SymbolKind>>& run);
    // Marks a function (adding func_XXXXXXXX when it has no name yet).
    void AddFunction(uint32_t nStart, uint32_t nEnd);

    // Sorts by address and settles every address's one name; call once,
    // after the last Add.
    void Freeze();

    // After Freeze: the symbol of an address, or null.
    const Symbol* Find(uint32_t nAddress) const;
    // Index of the first symbol at or above nAddress (size() when none).
    size_t LowerBound(uint32_t nAddress) const;
    const SymbolList& All() const { return m_symbols; }

    // What generated names begin with (an overlay's segment, "ovl_a_"), so that
    // two segments linked together never both define func_80100000. Local
    // names stay local (.L), and a jump table's keeps jtbl_ first, the
    // spelling m2c finds tables by. Call before the first Add.
    void SetSegmentPrefix(std::string strPrefix) { m_strPrefix = std::move(strPrefix); }

    template <class Out>
    void AppendName(Out& out, const Symbol& s) const
    {
        if (s.nUser != 0) {
            out += std::string_view(m_userNames[s.nUser - 1]);
            return;
        }
        const SymbolKind kind = s.bFunction ? SymbolKind::Function : s.kind;
        if (!m_strPrefix.empty() && kind != SymbolKind::Local) {
            if (kind == SymbolKind::JumpTable)
                out += kGeneratedPrefixes[static_cast<size_t>(kind)];
            out += std::string_view(m_strPrefix);
            if (kind != SymbolKind::JumpTable)
                out += kGeneratedPrefixes[static_cast<size_t>(kind)];
            AppendHex8(out, s.nAddress);
            return;
        }
        out += kGeneratedPrefixes[static_cast<size_t>(kind)];
        AppendHex8(out, s.nAddress);
    }
    std::string Name(const Symbol& s) const;

private:
    void IndexBuckets();

    SymbolList m_symbols;
    std::vector<std::string> m_userNames;
    std::string m_strPrefix;
    std::vector<size_t> m_runStarts; // where each sorted run begins in m_symbols
    bool m_bFrozen = false;
    // Every branch and reference of the source looks up its target: a search
    // of millions of names missed the cache at most of its twenty steps.
    // The addresses from the first name on, cut into buckets of 2^m_nShift
    // bytes: m_buckets[b] is the first name at or behind bucket b's start,
    // so that a search looks at one bucket's few names.
    uint32_t m_nBucketBase = 0;
    uint32_t m_nShift = 0;
    std::vector<uint32_t> m_buckets;
};

} // namespace gas
