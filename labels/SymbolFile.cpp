// Reader of symbol files: splat's "name = 0xADDRESS;" lines with their attributes, "ADDRESS NAME" lines,
// GNU nm's output and Ghidra's "NAME ADDRESS [f|l]" lines, told apart line by line.
#include "labels/SymbolFile.h"

#include "platform/HexDigits.h"
#include "platform/SafeText.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace {

// The newline is absent because ReadSymbolText has already cut the text at each one. The carriage
// return is present, so the lines of a CRLF file trim to the same text as those of an LF file.
bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// The result is a view into the caller's text, and a text of blanks only comes back empty, which
// is how the loops in ReadAttributes and Split end.
std::string_view Trim(std::string_view s)
{
    while (!s.empty() && IsSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

// HexDigitValue accepts the letters in every radix, so the bound turns them down again: 'a' is 10
// in radix 16 and -1 in radix 10.
int DigitValue(char c, unsigned nRadix)
{
    const int n = HexDigitValue(c);
    return n >= 0 && static_cast<unsigned>(n) < nRadix ? n : -1;
}

// A number in the given radix, or in hexadecimal behind a 0x prefix;
// nothing when a character is no digit or the value needs more than nBits.
std::optional<uint64_t> ParseNumber(std::string_view s, unsigned nRadix, unsigned nBits = 32)
{
    // The prefix overrides the radix asked for. A bare "0x" keeps its two characters and then
    // fails at the 'x', which is no digit.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s.remove_prefix(2);
        nRadix = 16;
    }
    if (s.empty())
        return std::nullopt;
    // A shift by 64 would be undefined, hence the separate case for the full width.
    const uint64_t nMax = nBits >= 64 ? ~uint64_t{0} : (uint64_t{1} << nBits) - 1;
    uint64_t nValue = 0;
    for (char c : s) {
        const int d = DigitValue(c, nRadix);
        // The limit is tested before the multiplication, so nValue itself never overflows. With 32
        // bits and radix 10, "4294967296" reaches its last digit with nValue 429496729;
        // (4294967295 - 6) / 10 is 429496728, so it is refused, while a final 5 gives 429496729
        // and passes.
        if (d < 0 || nValue > (nMax - static_cast<uint64_t>(d)) / nRadix)
            return std::nullopt;
        nValue = nValue * nRadix + static_cast<uint64_t>(d);
    }
    return nValue;
}

std::optional<uint32_t> ParseAddress(std::string_view s, unsigned nRadix)
{
    // The default width of 32 bits makes ParseNumber refuse anything larger, so the cast below
    // drops no bits.
    const std::optional<uint64_t> n = ParseNumber(s, nRadix);
    return n ? std::optional<uint32_t>(static_cast<uint32_t>(*n)) : std::nullopt;
}

// nm prints the addresses of a 32-bit MIPS object sign-extended to 64 bits
// on a 64-bit host: the upper half must repeat bit 31.
std::optional<uint32_t> ParseNmAddress(std::string_view s)
{
    if (s.size() > 16)
        return std::nullopt;
    const std::optional<uint64_t> n = ParseNumber(s, 16, 64);
    // ParseNumber would take a 0x prefix, but nm prints bare digits, so a prefixed number is
    // refused here. This also keeps such a line from counting as an nm line in Candidates.
    if (!n || (s.size() > 1 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')))
        return std::nullopt;
    // Plain 32-bit values, whether written with eight digits or padded with zeros to sixteen.
    if (*n <= 0xFFFFFFFFu)
        return static_cast<uint32_t>(*n);
    // Sign-extended values: FFFFFFFF80010000 becomes 80010000. FFFFFFFF7FFFFFFF and 100000000 fit
    // neither range and are refused.
    if (*n >= 0xFFFFFFFF80000000u)
        return static_cast<uint32_t>(*n);
    return std::nullopt;
}

bool HasSpace(std::string_view s)
{
    // Callers pass trimmed text, so a blank found here lies inside the name.
    for (char c : s) {
        if (IsSpace(c))
            return true;
    }
    return false;
}

std::string Quoted(std::string_view s)
{
    return std::string("'").append(s).append("'");
}

// ---- splat ---------------------------------------------------------------

struct TypeWord {
    std::string_view word;
    SymbolType type;
};

// The words match exactly, case included. A word that is not listed is no error: ReadAttributes
// keeps it as the name of a data type.
constexpr std::array<TypeWord, 9> kTypeWords{{
    {"func", SymbolType::Function},
    {"jtbl", SymbolType::JumpTable},
    {"jtbl_label", SymbolType::Label},
    {"label", SymbolType::Label},
    {"asciz", SymbolType::String},
    {"char", SymbolType::String},
    {"char*", SymbolType::String},
    {"String", SymbolType::String},
    {"Char", SymbolType::String},
}};

// The "key:value" pairs of a splat comment that say what the symbol is;
// the others (rom:, segment:, ...) belong to the splitter and are skipped.
// A warning for a value that cannot be read.
std::optional<std::string> ReadAttributes(std::string_view comment, SymbolName& symbol, bool& bIgnore)
{
    // There is one warning per line: a later attribute that cannot be read replaces the warning of
    // an earlier one.
    std::optional<std::string> warning;
    while (!(comment = Trim(comment)).empty()) {
        size_t nEnd = 0;
        while (nEnd < comment.size() && !IsSpace(comment[nEnd]))
            ++nEnd;
        const std::string_view pair = comment.substr(0, nEnd);
        comment.remove_prefix(nEnd);
        const size_t nColon = pair.find(':');
        // A word without a colon is ordinary comment text and says nothing about the symbol.
        if (nColon == std::string_view::npos)
            continue;
        const std::string_view key = pair.substr(0, nColon), value = pair.substr(nColon + 1);
        if (key == "type") {
            // Any type counts as data of that name until the table says otherwise. "type:u32"
            // stays Data with "u32", "type:func" becomes Function with the word cleared, and
            // "type:char*" becomes String but keeps "char*", so that SplatAttributes can write the
            // same word again.
            symbol.type = SymbolType::Data;
            symbol.strDataType = std::string(value);
            for (const TypeWord& t : kTypeWords) {
                if (t.word == value) {
                    symbol.type = t.type;
                    if (t.type != SymbolType::String || value == "asciz")
                        symbol.strDataType.clear();
                }
            }
            // An empty value matched no table word and left the symbol as Data, so the type is set
            // back to Unknown.
            if (value.empty()) {
                symbol.type = SymbolType::Unknown;
                warning = "an empty type: the name is read without it";
            }
        } else if (key == "size") {
            // Decimal unless prefixed: "size:10" is ten and "size:0x10" sixteen. Zero is refused
            // because an nSize of 0 stands for no size, as SplatAttributes treats it.
            const std::optional<uint64_t> n = ParseNumber(value, 10);
            if (n && *n != 0)
                symbol.nSize = static_cast<uint32_t>(*n);
            else
                warning = Quoted(pair) + " is no size (0x and hexadecimal digits, or decimal, above 0): the name is "
                                         "read without it";
        } else if (key == "ignore" && (value == "true" || value == "True")) {
            // Reading goes on after this, but the caller drops the symbol, along with any warning
            // about its other attributes.
            bIgnore = true;
        }
    }
    return warning;
}

// "name = address;": the address is decimal unless it has a 0x prefix, as
// the tools that keep these files read it.
std::optional<std::string> ReadAssignment(std::string_view line, SymbolName& symbol)
{
    // The line must hold an '=', which the caller checks first: without one, nEquals + 1 would
    // wrap to 0 and the whole line would be taken as the value too.
    const size_t nEquals = line.find('=');
    const std::string_view name = Trim(line.substr(0, nEquals));
    std::string_view value = Trim(line.substr(nEquals + 1));
    // The semicolon is optional. Only blanks may follow it, since the caller has already cut off a
    // "//" comment.
    if (const size_t nSemicolon = value.find(';'); nSemicolon != std::string_view::npos) {
        if (!Trim(value.substr(nSemicolon + 1)).empty())
            return "text behind the ';'";
        value = Trim(value.substr(0, nSemicolon));
    }
    if (name.empty())
        return "no name before the '='";
    if (HasSpace(name))
        return "name " + Quoted(name) + " holds a blank";
    // Without a prefix "80010000" is decimal here, that is 0x4C4DB10, whereas the
    // whitespace-separated formats read the same digits as hexadecimal.
    const std::optional<uint32_t> nAddress = ParseAddress(value, 10);
    if (!nAddress)
        return Quoted(value) + " is no address (0x and up to eight hexadecimal digits, or decimal)";
    symbol.nAddress = *nAddress;
    symbol.strName = std::string(name);
    return std::nullopt;
}

// ---- the whitespace-separated formats -----------------------------------

using Tokens = std::vector<std::string_view>;

// The tokens are views into the line, so they are valid only as long as the text that
// ReadSymbolText was given.
Tokens Split(std::string_view line)
{
    Tokens tokens;
    while (!(line = Trim(line)).empty()) {
        size_t nEnd = 0;
        while (nEnd < line.size() && !IsSpace(line[nEnd]))
            ++nEnd;
        tokens.push_back(line.substr(0, nEnd));
        line.remove_prefix(nEnd);
    }
    return tokens;
}

// Unlike ParseAddress this sets no limit on the length: "123456789" is hexadecimal text but no
// address. ReadSymbolText uses the difference to pick the reader with the fitting message.
bool IsHexText(std::string_view s)
{
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
        s.remove_prefix(2);
    if (s.empty())
        return false;
    for (char c : s) {
        if (HexDigitValue(c) < 0)
            return false;
    }
    return true;
}

// "ADDRESS NAME", as label lines of a definition file read.
std::optional<std::string> ReadAddressAndName(const Tokens& t, SymbolName& symbol)
{
    // The caller has skipped lines without tokens, so t[0] exists. The symbol is filled only once
    // every check has passed, and its type keeps its default, as this format states none.
    const std::optional<uint32_t> nAddress = ParseAddress(t[0], 16);
    if (!nAddress)
        return Quoted(t[0]) + " is no address (up to eight hexadecimal digits)";
    if (t.size() < 2)
        return "no name behind the address";
    if (t.size() > 2)
        return "text behind the name " + Quoted(t[1]) + " (a comment begins with ';' or '//')";
    symbol.nAddress = *nAddress;
    symbol.strName = std::string(t[1]);
    return std::nullopt;
}

// What nm's type letter says; false for symbols that are no place in an
// image (absolute values, undefined, debugging entries).
bool NmType(char c, SymbolType& type)
{
    // The case of the letter matters: 'T' makes a function, 't' only a label. For a letter not
    // listed, type is left as it was.
    switch (c) {
    case 'T':
    case 'W':
    case 'i': type = SymbolType::Function; return true;
    // Local text: a static function or a label inside hand-written code;
    // only a name, so that a label does not split its function.
    case 't':
    case 'w': type = SymbolType::Label; return true;
    case 'D':
    case 'd':
    case 'B':
    case 'b':
    case 'G':
    case 'g':
    case 'S':
    case 's':
    case 'C':
    case 'R':
    case 'r':
    case 'V':
    case 'v':
    case 'u':
    case 'n': type = SymbolType::Data; return true;
    default: return false;
    }
}

bool IsNmTypeToken(std::string_view s)
{
    // Any printable character passes, not just the letters NmType knows. A line of type 'A' is
    // thus recognised as nm's and skipped quietly instead of being reported as unreadable.
    return s.size() == 1 && s[0] > ' ' && s[0] < 0x7F;
}

// "ADDRESS TYPE NAME", or "ADDRESS SIZE TYPE NAME" (nm -S). bSkip: a kind
// of symbol that names no place.
std::optional<std::string> ReadNm(const Tokens& t, SymbolName& symbol, bool& bSkip)
{
    // Four tokens mean that a size stands second and moves the type to third place; the name is
    // last either way.
    const bool bSized = t.size() == 4;
    if (t.size() != 3 && !bSized)
        return "not ADDRESS TYPE NAME (or ADDRESS SIZE TYPE NAME) as nm writes it";
    const std::optional<uint32_t> nAddress = ParseNmAddress(t[0]);
    if (!nAddress)
        return Quoted(t[0]) + " is no 32-bit address (up to 16 hexadecimal digits, the upper 8 a sign extension)";
    const std::string_view type = t[bSized ? 2 : 1];
    if (!IsNmTypeToken(type))
        return Quoted(type) + " is no nm symbol type (one letter)";
    if (bSized) {
        const std::optional<uint64_t> nSize = ParseNumber(t[1], 16, 64);
        if (!nSize)
            return Quoted(t[1]) + " is no size (hexadecimal digits)";
        // A size beyond 32 bits is capped rather than cut: 100000000 becomes FFFFFFFF, where a
        // plain cast would give 0.
        symbol.nSize = static_cast<uint32_t>(std::min<uint64_t>(*nSize, 0xFFFFFFFFu));
    }
    // A skipped kind is still a successful read: the function returns no problem, and the caller
    // drops the symbol by bSkip.
    bSkip = !NmType(type[0], symbol.type);
    symbol.nAddress = *nAddress;
    symbol.strName = std::string(t.back());
    return std::nullopt;
}

// "NAME ADDRESS [f|l]": f a function, l a label. The address may carry
// Ghidra's space prefix ("ram:80010000").
std::optional<std::string> ReadGhidra(const Tokens& t, SymbolName& symbol)
{
    if (t.size() != 2 && t.size() != 3)
        return "not NAME ADDRESS [f|l] as Ghidra's symbol scripts write it";
    std::string_view address = t[1];
    // Everything up to the first colon is dropped, whatever the space is called. Candidates strips
    // it the same way, and the two must agree, or a line would be chosen as Ghidra's and then
    // refused.
    if (const size_t nColon = address.find(':'); nColon != std::string_view::npos)
        address.remove_prefix(nColon + 1);
    const std::optional<uint32_t> nAddress = ParseAddress(address, 16);
    if (!nAddress)
        return Quoted(t[1]) + " is no address (up to eight hexadecimal digits)";
    if (t.size() == 3 && t[2] != "f" && t[2] != "l")
        return Quoted(t[2]) + " is neither f (a function) nor l (a label)";
    symbol.nAddress = *nAddress;
    symbol.strName = std::string(t[0]);
    // A line without the third token becomes a label, not a function.
    symbol.type = t.size() == 3 && t[2] == "f" ? SymbolType::Function : SymbolType::Label;
    return std::nullopt;
}

// Which of the whitespace-separated formats a line reads in (bits by format).
unsigned Candidates(const Tokens& t)
{
    // Several bits can be set. "cafe 80010000" is a name at address CAFE or the name cafe at
    // 80010000, and "80010000 b f" reads as nm's and as Ghidra's. "80010000 main" sets the Labels
    // bit alone.
    unsigned n = 0;
    if (t.size() == 2 && ParseAddress(t[0], 16))
        n |= 1u << static_cast<unsigned>(SymbolFormat::Labels);
    if ((t.size() == 3 && ParseNmAddress(t[0]) && IsNmTypeToken(t[1])) ||
        (t.size() == 4 && ParseNmAddress(t[0]) && ParseNumber(t[1], 16, 64) && IsNmTypeToken(t[2])))
        n |= 1u << static_cast<unsigned>(SymbolFormat::Nm);
    if (t.size() == 2 || (t.size() == 3 && (t[2] == "f" || t[2] == "l"))) {
        std::string_view address = t[1];
        if (const size_t nColon = address.find(':'); nColon != std::string_view::npos)
            address.remove_prefix(nColon + 1);
        if (ParseAddress(address, 16))
            n |= 1u << static_cast<unsigned>(SymbolFormat::Ghidra);
    }
    return n;
}

// nm's lines for symbols defined elsewhere ("         U puts") and the
// member headers of an archive ("file.o:").
bool IsNmNoise(const Tokens& t)
{
    if (t.size() == 1 && t[0].size() > 1 && t[0].back() == ':')
        return true;
    // A second token in hexadecimal is left alone, because "U 80010000" may be Ghidra's line for a
    // symbol named U.
    return t.size() == 2 && (t[0] == "U" || t[0] == "w" || t[0] == "v") && !IsHexText(t[1]);
}

// Both views point into the text given to ReadSymbolText. The comment is kept untrimmed, as
// ReadAttributes trims it word by word.
struct Line {
    int nLine;
    std::string_view text;    // comment removed, trimmed
    std::string_view comment; // behind "//"
};

std::string FormatName(SymbolFormat f)
{
    switch (f) {
    case SymbolFormat::Auto: return "auto";
    case SymbolFormat::Splat: return "splat";
    case SymbolFormat::Labels: return "labels";
    case SymbolFormat::Nm: return "nm";
    case SymbolFormat::Ghidra: return "ghidra";
    }
    return "auto";
}

std::string Hex8(uint32_t n)
{
    char sz[16];
    std::snprintf(sz, sizeof sz, "0x%08X", n);
    return sz;
}

} // namespace

// Compares with the words FormatName gives, case included, and leaves format untouched when none
// matches. A new format needs an entry in this list and in FormatName, and room in the counts of
// ReadSymbolText.
bool SymbolFormatFromName(const std::string& strName, SymbolFormat& format)
{
    for (const SymbolFormat f :
         {SymbolFormat::Auto, SymbolFormat::Splat, SymbolFormat::Labels, SymbolFormat::Nm, SymbolFormat::Ghidra}) {
        if (strName == FormatName(f)) {
            format = f;
            return true;
        }
    }
    return false;
}

// Works in two sweeps: the first cuts the lines and, for Auto, counts the formats; the second
// reads each line and checks it against the names before it. Results are appended to names and
// problems, which are not cleared. The return value counts lines meant as symbols, including
// unreadable and skipped ones, but not comments or nm's noise; MostlyUnreadable takes it as its
// total.
int ReadSymbolText(const std::string& strText, std::vector<SymbolName>& names, std::vector<SymbolProblem>& problems,
                   SymbolFormat format)
{
    std::vector<Line> lines;
    int nLine = 0;
    for (size_t nFrom = 0; nFrom < strText.size();) {
        size_t nTo = strText.find('\n', nFrom);
        if (nTo == std::string::npos)
            nTo = strText.size();
        std::string_view line = std::string_view(strText).substr(nFrom, nTo - nFrom);
        // At a last line without a newline this steps past the end of the text, which ends the
        // loop.
        nFrom = nTo + 1;
        // Counted before blank and comment lines are dropped, so the messages carry the line
        // numbers of the file.
        ++nLine;
        std::string_view comment;
        // The comment goes first, so that an '=' inside it does not make the line an assignment.
        if (const size_t nComment = line.find("//"); nComment != std::string_view::npos) {
            comment = line.substr(nComment + 2);
            line = line.substr(0, nComment);
        }
        line = Trim(line);
        if (!line.empty())
            lines.push_back({nLine, line, comment});
    }

    // Where a line reads in two ways, the format most unambiguous lines have.
    std::array<int, 5> counts{};
    if (format == SymbolFormat::Auto) {
        for (const Line& l : lines) {
            if (l.text.find('=') != std::string_view::npos)
                continue;
            const unsigned n = Candidates(Split(l.text.substr(0, l.text.find(';'))));
            // n & (n - 1) clears the lowest bit, so 0 means a single candidate: 8 & 7 is 0, but 12
            // & 11 is 8. The index of that bit is the format's enum value. Zero is excluded first
            // because __builtin_ctz is undefined for it.
            if (n != 0 && (n & (n - 1)) == 0)
                ++counts[static_cast<size_t>(__builtin_ctz(n))];
        }
    }
    // Only a strictly higher count displaces the preference, so a tie goes to Labels first and
    // then to Nm before Ghidra.
    SymbolFormat preferred = SymbolFormat::Labels;
    for (const SymbolFormat f : {SymbolFormat::Nm, SymbolFormat::Ghidra})
        if (counts[static_cast<size_t>(f)] > counts[static_cast<size_t>(preferred)])
            preferred = f;

    // The first line of each address and of each name, for the warnings.
    std::unordered_map<uint32_t, size_t> byAddress;
    // Both maps hold an index into lineOf; the symbol itself is at nFirst plus that index in
    // names.
    std::unordered_map<std::string, size_t> byName;
    std::vector<int> lineOf; // of this file's names, from nFirst on
    // Names already in the list from earlier calls are left out of the duplicate checks below.
    const size_t nFirst = names.size();
    int nSymbolLines = 0;
    for (const Line& l : lines) {
        SymbolName symbol;
        std::optional<std::string> problem, warning;
        bool bSkip = false;
        SymbolFormat f = format;
        const bool bAssignment = l.text.find('=') != std::string_view::npos;
        if (f == SymbolFormat::Auto && bAssignment)
            f = SymbolFormat::Splat;
        Tokens t;
        // In these formats a ';' begins a comment, while ReadAssignment handles the one that ends
        // a splat line itself.
        if (f != SymbolFormat::Splat)
            t = Split(l.text.substr(0, l.text.find(';')));
        if (t.empty() && f != SymbolFormat::Splat)
            continue; // a comment behind ';' only
        if (f == SymbolFormat::Auto) {
            if (IsNmNoise(t))
                continue;
            const unsigned n = Candidates(t);
            // The preferred format wins wherever the line allows it, then the lowest candidate
            // bit. The branches after that have no candidate and only choose who reports the
            // error: "123456789 main" goes to Labels, which says that the number is no address.
            if ((n & (1u << static_cast<unsigned>(preferred))) != 0)
                f = preferred;
            else if (n != 0)
                f = static_cast<SymbolFormat>(__builtin_ctz(n));
            else if (t.size() == 2 && !IsHexText(t[0]) && !IsHexText(t[1]))
                problem = "neither " + Quoted(t[0]) + " nor " + Quoted(t[1]) + " is an address";
            else if (IsHexText(t[0]) &&
                     ((t.size() == 3 && IsNmTypeToken(t[1])) || (t.size() == 4 && IsNmTypeToken(t[2]))))
                f = SymbolFormat::Nm; // its message
            else if (IsHexText(t[0]))
                f = SymbolFormat::Labels; // its message
            else if (t.size() >= 2 && t.size() <= 3 &&
                     (IsHexText(t[1]) || (t.size() == 3 && (t[2] == "f" || t[2] == "l"))))
                f = SymbolFormat::Ghidra;
            else
                problem = Quoted(l.text.size() > 40 ? std::string(l.text.substr(0, 40)) + "..." : std::string(l.text)) +
                          " is no symbol line (name = 0xADDRESS;, ADDRESS NAME, nm's ADDRESS TYPE NAME or Ghidra's "
                          "NAME ADDRESS [f|l])";
        }
        if (!problem) {
            switch (f) {
            case SymbolFormat::Splat:
                if (!bAssignment)
                    problem = "no '=' (name = 0xADDRESS;)";
                else if (!(problem = ReadAssignment(l.text, symbol)))
                    warning = ReadAttributes(l.comment, symbol, bSkip);
                break;
            case SymbolFormat::Labels: problem = ReadAddressAndName(t, symbol); break;
            case SymbolFormat::Nm:
                // Needed again for a format fixed to Nm, which bypasses the check under Auto. The
                // continue leaves the line out of nSymbolLines as well.
                if (IsNmNoise(t))
                    continue;
                problem = ReadNm(t, symbol, bSkip);
                break;
            case SymbolFormat::Ghidra: problem = ReadGhidra(t, symbol); break;
            // Not reached: a line that is still Auto has had its problem set above and does not
            // enter the switch.
            case SymbolFormat::Auto: break;
            }
        }
        ++nSymbolLines;
        if (problem) {
            problems.push_back({l.nLine, *problem, true});
            continue;
        }
        // Comes before the checks on name and duplicates, so a skipped symbol gives no warning and
        // does not occupy its address.
        if (bSkip)
            continue;
        // A control byte (an ESC, a bare CR) would go into the listing's
        // lines as it is: skipped as an executable's such names are. The line
        // is read, so it does not make the file unreadable.
        if (!IsPrintableName(symbol.strName)) {
            problems.push_back({l.nLine, "name " + Quoted(symbol.strName) + " holds a control character", false});
            continue;
        }
        if (warning)
            problems.push_back({l.nLine, *warning, false});
        // The first line for an address wins. An exact repeat is dropped silently; one that
        // differs in name, type, size or data type is dropped with a warning.
        if (const auto it = byAddress.find(symbol.nAddress); it != byAddress.end()) {
            const SymbolName& first = names[nFirst + it->second];
            if (first.strName != symbol.strName || first.type != symbol.type || first.nSize != symbol.nSize ||
                first.strDataType != symbol.strDataType)
                problems.push_back({l.nLine,
                                    Hex8(symbol.nAddress) + " is given at line " + std::to_string(lineOf[it->second]) +
                                        " already, as " + Quoted(first.strName) + ": this line is ignored",
                                    false});
            continue;
        }
        // The same name at another address is kept, with a warning. byName goes on pointing to the
        // first, so a third use is reported against that one too.
        if (const auto it = byName.find(symbol.strName); it != byName.end())
            problems.push_back({l.nLine,
                                Quoted(symbol.strName) + " names " + Hex8(names[nFirst + it->second].nAddress) +
                                    " at line " + std::to_string(lineOf[it->second]) +
                                    " as well: where names must be unique, the later gets its address appended",
                                false});
        else
            byName.emplace(symbol.strName, lineOf.size());
        // lineOf.size() is the index this symbol is about to get. lineOf and names must grow
        // together, one entry each, or the lookups above would name the wrong line. The move comes
        // last because the maps still read the symbol's fields.
        byAddress.emplace(symbol.nAddress, lineOf.size());
        lineOf.push_back(l.nLine);
        names.push_back(std::move(symbol));
    }
    return nSymbolLines;
}

bool MostlyUnreadable(int nSymbolLines, const std::vector<SymbolProblem>& problems)
{
    int nBad = 0;
    for (const SymbolProblem& p : problems)
        nBad += p.bUnreadable ? 1 : 0;
    // More than half the lines must be bad, and at least three of them unless all are. Three of
    // five is enough, three of six is not, two of three is not, and a single bad line alone in its
    // file is. Both arguments must come from the same read.
    return nBad > 0 && 2 * nBad > nSymbolLines && (nBad >= 3 || nBad == nSymbolLines);
}

// Writes the attributes in the form ReadAttributes reads: a function with nSize 64 gives
// "type:func size:0x40", and a symbol with neither type nor size gives an empty string.
std::string SplatAttributes(const SymbolName& symbol)
{
    std::string strOut;
    switch (symbol.type) {
    case SymbolType::Unknown: break;
    case SymbolType::Function: strOut = "type:func"; break;
    case SymbolType::Label: strOut = "type:label"; break;
    case SymbolType::JumpTable: strOut = "type:jtbl"; break;
    // ReadAttributes clears the word for "asciz" alone among the string types, so an empty one is
    // written as that.
    case SymbolType::String: strOut = "type:" + (symbol.strDataType.empty() ? "asciz" : symbol.strDataType); break;
    // Data without a type word has nothing to write, and therefore reads back as Unknown.
    case SymbolType::Data:
        if (!symbol.strDataType.empty())
            strOut = "type:" + symbol.strDataType;
        break;
    }
    if (symbol.nSize != 0) {
        char sz[24];
        // The 0x is required, since ReadAttributes takes bare digits as decimal. The longest text
        // is 15 characters and its zero, which fits the buffer.
        std::snprintf(sz, sizeof sz, "size:0x%X", symbol.nSize);
        strOut.append(strOut.empty() ? "" : " ").append(sz);
    }
    return strOut;
}
