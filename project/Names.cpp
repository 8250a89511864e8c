// Names that become both symbols and file names in a project.
#include "project/Names.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace project {

namespace {

// C's keywords through C23: INCLUDE_ASM writes a function's name in the C file.
constexpr std::array<std::string_view, 56> kCKeywords{
    "alignas",      "alignof",  "auto",          "bool",      "break",
    "case",         "char",     "const",         "constexpr", "continue",
    "default",      "do",       "double",        "else",      "enum",
    "extern",       "false",    "float",         "for",       "goto",
    "if",           "inline",   "int",           "long",      "nullptr",
    "register",     "restrict", "return",        "short",     "signed",
    "sizeof",       "static",   "static_assert", "struct",    "switch",
    "thread_local", "true",     "typedef",       "typeof",    "typeof_unqual",
    "union",        "unsigned", "void",          "volatile",  "while",
    "_Alignas",     "_Alignof", "_Atomic",       "_BitInt",   "_Bool",
    "_Complex",     "_Generic", "_Imaginary",    "_Noreturn", "_Static_assert",
    "_Thread_local"};

// Takes unsigned char because std::isalnum is undefined for negative values, which a plain char
// above 7F can be; callers cast first.
bool SymbolChar(unsigned char c)
{
    return std::isalnum(c) != 0 || c == '_' || c == '.' || c == '$';
}

} // namespace

// The checks run in order and the first that fails gives the message. The empty check must stay
// first, since the later ones read strName[0].
std::string SymbolFileNameProblem(const std::string& strName, size_t nSuffix)
{
    if (strName.empty())
        return "an empty name";
    // With a two-byte suffix such as ".s", a name of 253 bytes passes and one of 254 is refused.
    if (strName.size() + nSuffix > kMaxFileName)
        return "longer than a file name may be (" + std::to_string(kMaxFileName - nSuffix) + " bytes at most)";
    // The character check below would refuse '/' as well; testing it here gives the more exact
    // cause.
    if (strName.find('/') != std::string::npos)
        return "'/' cannot be in a file name";
    if (!std::all_of(strName.begin(), strName.end(), [](char c) { return SymbolChar(static_cast<unsigned char>(c)); }))
        return "only letters, digits, '_', '.' and '$' make a symbol both the assembler and C take";
    if (std::isdigit(static_cast<unsigned char>(strName[0])) != 0)
        return "a symbol cannot begin with a digit";
    if (strName[0] == '$')
        return "the assembler reads a name beginning with '$' as a register";
    if (strName[0] == '.')
        return "the assembler reads a name beginning with '.' as a directive or a local label";
    // The comparison is exact, so "int" is refused while "Int" passes.
    if (std::find(kCKeywords.begin(), kCKeywords.end(), strName) != kCKeywords.end())
        return "a C keyword";
    return {};
}

// Walks the text one sequence at a time; empty text passes.
bool IsUtf8(const std::string& strText)
{
    size_t i = 0;
    while (i < strText.size()) {
        const auto c = static_cast<unsigned char>(strText[i]);
        // The sequence's length and the range of its second byte (no overlong forms, no surrogates, <= U+10FFFF).
        size_t nLength = 1;
        unsigned char nLow = 0x80, nHigh = 0xBF;
        // Lead bytes 80 to C1 and F5 to FF match no branch and fail: continuation bytes, overlong
        // two-byte forms, and values past the last code point.
        if (c < 0x80)
            nLength = 1;
        else if (c >= 0xC2 && c <= 0xDF)
            nLength = 2;
        else if (c >= 0xE0 && c <= 0xEF) {
            nLength = 3;
            // E0 80 80 would be an overlong U+0000, so the second byte starts at A0 here.
            nLow = c == 0xE0 ? 0xA0 : 0x80;
            // ED A0 80 would be U+D800, the first surrogate.
            nHigh = c == 0xED ? 0x9F : 0xBF;
        } else if (c >= 0xF0 && c <= 0xF4) {
            nLength = 4;
            nLow = c == 0xF0 ? 0x90 : 0x80;
            // F4 90 80 80 would be U+110000, one past the limit.
            nHigh = c == 0xF4 ? 0x8F : 0xBF;
        } else
            return false;
        // A sequence cut off by the end of the text fails here, which also keeps the reads below
        // within the string.
        if (i + nLength > strText.size())
            return false;
        for (size_t k = 1; k < nLength; ++k) {
            const auto b = static_cast<unsigned char>(strText[i + k]);
            // Only the second byte has the narrowed range; later ones take the full 80 to BF.
            if (b < (k == 1 ? nLow : 0x80) || b > (k == 1 ? nHigh : 0xBF))
                return false;
        }
        i += nLength;
    }
    return true;
}

// Works byte by byte, so the length stays the same: "Func_A" and "func_a" both give "func_a", and
// callers use the result as a map key to find such clashes.
std::string FoldCase(const std::string& strName)
{
    std::string s = strName;
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

} // namespace project
