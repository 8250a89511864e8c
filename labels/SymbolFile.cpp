// Reader of symbol files: "name = 0xADDRESS;" lines and "ADDRESS NAME" lines.
#include "labels/SymbolFile.h"

#include "platform/HexDigits.h"
#include "platform/SafeText.h"

#include <optional>
#include <string_view>

namespace {

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && IsSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

int DigitValue(char c, unsigned nRadix)
{
    const int n = HexDigitValue(c);
    return n >= 0 && static_cast<unsigned>(n) < nRadix ? n : -1;
}

// An address in the given radix, or in hexadecimal behind a 0x prefix;
// nothing when a character is no digit or the value needs more than 32 bits.
std::optional<uint32_t> ParseAddress(std::string_view s, unsigned nRadix)
{
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s.remove_prefix(2);
        nRadix = 16;
    }
    if (s.empty())
        return std::nullopt;
    uint64_t nValue = 0;
    for (char c : s) {
        const int d = DigitValue(c, nRadix);
        if (d < 0)
            return std::nullopt;
        nValue = nValue * nRadix + static_cast<uint64_t>(d);
        if (nValue > 0xFFFFFFFFu)
            return std::nullopt;
    }
    return static_cast<uint32_t>(nValue);
}

bool HasSpace(std::string_view s)
{
    for (char c : s) {
        if (IsSpace(c))
            return true;
    }
    return false;
}

std::string Quoted(std::string_view s)
{
    return "'" + std::string(s) + "'";
}

// "name = address;": the address is decimal unless it has a 0x prefix, as
// the tools that keep these files read it.
std::optional<std::string> ReadAssignment(std::string_view line, SymbolName& symbol)
{
    const size_t nEquals = line.find('=');
    const std::string_view name = Trim(line.substr(0, nEquals));
    std::string_view value = Trim(line.substr(nEquals + 1));
    if (const size_t nSemicolon = value.find(';'); nSemicolon != std::string_view::npos) {
        if (!Trim(value.substr(nSemicolon + 1)).empty())
            return "text behind the ';'";
        value = Trim(value.substr(0, nSemicolon));
    }
    if (name.empty())
        return "no name before the '='";
    if (HasSpace(name))
        return "name " + Quoted(name) + " holds a blank";
    const std::optional<uint32_t> nAddress = ParseAddress(value, 10);
    if (!nAddress)
        return Quoted(value) + " is no address (0x and up to eight hexadecimal digits, or decimal)";
    symbol = {*nAddress, std::string(name)};
    return std::nullopt;
}

// "ADDRESS NAME", as label lines of a definition file read.
std::optional<std::string> ReadAddressAndName(std::string_view line, SymbolName& symbol)
{
    size_t nEnd = 0;
    while (nEnd < line.size() && !IsSpace(line[nEnd]))
        ++nEnd;
    const std::string_view address = line.substr(0, nEnd);
    std::string_view rest = Trim(line.substr(nEnd));
    const std::optional<uint32_t> nAddress = ParseAddress(address, 16);
    if (!nAddress)
        return Quoted(address) + " is no address (up to eight hexadecimal digits)";
    size_t nName = 0;
    while (nName < rest.size() && !IsSpace(rest[nName]) && rest[nName] != ';')
        ++nName;
    if (nName == 0)
        return "no name behind the address";
    const std::string_view after = Trim(rest.substr(nName));
    if (!after.empty() && after.front() != ';')
        return "text behind the name " + Quoted(rest.substr(0, nName)) + " (a comment begins with ';' or '//')";
    symbol = {*nAddress, std::string(rest.substr(0, nName))};
    return std::nullopt;
}

} // namespace

void ReadSymbolText(const std::string& strText, std::vector<SymbolName>& names, std::vector<SymbolProblem>& problems)
{
    int nLine = 0;
    for (size_t nFrom = 0; nFrom < strText.size();) {
        size_t nTo = strText.find('\n', nFrom);
        if (nTo == std::string::npos)
            nTo = strText.size();
        std::string_view line = std::string_view(strText).substr(nFrom, nTo - nFrom);
        nFrom = nTo + 1;
        ++nLine;
        if (const size_t nComment = line.find("//"); nComment != std::string_view::npos)
            line = line.substr(0, nComment);
        line = Trim(line);
        if (line.empty())
            continue;
        SymbolName symbol{};
        std::optional<std::string> problem =
            line.find('=') != std::string_view::npos ? ReadAssignment(line, symbol) : ReadAddressAndName(line, symbol);
        // A control byte (an ESC, a bare CR) would go into the listing's
        // lines as it is: skipped as an executable's such names are.
        if (!problem && !IsPrintableName(symbol.strName))
            problem = "name " + Quoted(symbol.strName) + " holds a control character";
        if (problem)
            problems.push_back({nLine, *problem});
        else
            names.push_back(std::move(symbol));
    }
}
