// Symbol names of the assembler source: sanitised, unique, one per address.
#include "gas/GasSymbols.h"

#include "gas/GasSyntax.h"

#include <algorithm>
#include <cstdio>

namespace gas {

namespace {

bool SymbolChar(char c, bool bFirst)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '.' || (!bFirst && c >= '0' && c <= '9');
}

std::string Hex8(uint32_t n)
{
    char buf[9];
    std::snprintf(buf, sizeof buf, "%08X", n);
    return buf;
}

} // namespace

std::string CSymbols::Generated(uint32_t nAddress, SymbolKind kind)
{
    switch (kind) {
    case SymbolKind::Local: return ".L" + Hex8(nAddress);
    case SymbolKind::Data: return "D_" + Hex8(nAddress);
    case SymbolKind::JumpTable: return "jtbl_" + Hex8(nAddress);
    case SymbolKind::Function:
    case SymbolKind::User: return "func_" + Hex8(nAddress);
    }
    return {};
}

void CSymbols::AddUser(uint32_t nAddress, std::string_view name)
{
    if (name.empty())
        return;
    Symbol s;
    s.nAddress = nAddress;
    s.kind = SymbolKind::User;
    s.strName.reserve(name.size() + 1);
    // A leading digit would read as a number.
    if (name[0] >= '0' && name[0] <= '9')
        s.strName += '_';
    for (char c : name)
        s.strName += SymbolChar(c, s.strName.empty()) ? c : '_';
    if (IsReservedName(s.strName))
        s.strName.insert(0, "_");
    m_symbols.push_back(std::move(s));
}

void CSymbols::Add(uint32_t nAddress, SymbolKind kind)
{
    Symbol s;
    s.nAddress = nAddress;
    s.kind = kind;
    m_symbols.push_back(std::move(s));
}

void CSymbols::AddFunction(uint32_t nStart, uint32_t nEnd)
{
    Symbol s;
    s.nAddress = nStart;
    s.kind = SymbolKind::Function;
    s.bFunction = true;
    s.nEnd = nEnd;
    m_symbols.push_back(std::move(s));
}

void CSymbols::Freeze()
{
    // The user's first name, then the highest kind; user names keep their
    // order of arrival (stable sort).
    std::stable_sort(m_symbols.begin(), m_symbols.end(), [](const Symbol& a, const Symbol& b) {
        if (a.nAddress != b.nAddress)
            return a.nAddress < b.nAddress;
        return a.kind > b.kind;
    });
    std::vector<Symbol> merged;
    merged.reserve(m_symbols.size());
    for (Symbol& s : m_symbols) {
        if (!merged.empty() && merged.back().nAddress == s.nAddress) {
            Symbol& m = merged.back();
            if (s.bFunction && !m.bFunction) {
                m.bFunction = true;
                m.nEnd = s.nEnd;
            }
            continue;
        }
        merged.push_back(std::move(s));
    }
    // Generated names are unique by their address; a user's name that
    // repeats another (or a generated one) takes its own address as suffix.
    std::unordered_set<std::string> used;
    used.reserve(merged.size() * 2);
    for (Symbol& s : merged)
        if (s.kind != SymbolKind::User)
            s.strName = Generated(s.nAddress, s.kind == SymbolKind::Function || s.bFunction ? SymbolKind::Function : s.kind);
    for (Symbol& s : merged)
        if (s.kind != SymbolKind::User)
            used.insert(s.strName);
    for (Symbol& s : merged) {
        if (s.kind != SymbolKind::User)
            continue;
        if (!used.insert(s.strName).second) {
            s.strName += "_" + Hex8(s.nAddress);
            for (int n = 2; !used.insert(s.strName).second; ++n)
                s.strName += "_" + std::to_string(n);
        }
    }
    m_symbols = std::move(merged);
    m_bFrozen = true;
}

const Symbol* CSymbols::Find(uint32_t nAddress) const
{
    const size_t i = LowerBound(nAddress);
    return i < m_symbols.size() && m_symbols[i].nAddress == nAddress ? &m_symbols[i] : nullptr;
}

size_t CSymbols::LowerBound(uint32_t nAddress) const
{
    return static_cast<size_t>(std::lower_bound(m_symbols.begin(), m_symbols.end(), nAddress,
                                                [](const Symbol& s, uint32_t a) { return s.nAddress < a; }) -
                               m_symbols.begin());
}

} // namespace gas
