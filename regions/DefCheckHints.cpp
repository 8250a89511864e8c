// Word and number explanations for the definition file check.
#include "regions/DefCheckHints.h"

#include "regions/DefParser.h"
#include "regions/RegionDefinitions.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Longest token a finding quotes; the rest is elided.
constexpr size_t kMaxQuoted = 24;
// Eight hexadecimal digits fill 32 bits. Characters are counted, not value, so 0000012345 is
// reported too although it would fit.
constexpr size_t kMaxAddressDigits = 8;

// Edit distance with transpositions: "COED" is one step from "CODE".
size_t WordDistance(std::string_view a, std::string_view b)
{
    // d[i][j] is the distance between the first i letters of a and the first j of b. Row and
    // column 0 stand for an empty word, which costs one step per letter.
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i)
        d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j)
        d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t nCost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + nCost});
            // Two swapped neighbours cost one step instead of two substitutions. For COED and
            // CODE, d[4][4] becomes d[2][2] + 1 = 1.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

// A short word one letter off and a longer one two letters off are taken
// for misspellings; beyond that the line is more likely plain text.
size_t AllowedDistance(std::string_view word)
{
    return word.size() <= 4 ? 1 : 2;
}

// True for characters that sort before the digit 0, such as a blank, a comma or a dollar sign, and
// for bytes from 128 up. It is true for the terminator as well, so callers test for that
// separately.
bool BelowZero(char c)
{
    const auto b = static_cast<unsigned char>(c);
    return b < '0' || b >= 128;
}

std::string Quoted(std::string_view s)
{
    if (s.size() > kMaxQuoted)
        return std::string("'").append(s.substr(0, kMaxQuoted)).append("...'");
    return std::string("'").append(s).append("'");
}

// Where the next number's text begins, as ParseHexToken skips to it.
const char* SkipToNumber(const char* p)
{
    // The terminator has to be tested first, or the skip would run past the end of the text.
    while (*p != '\0' && BelowZero(*p))
        ++p;
    return p;
}

// What a number that stops on pStop (neither a digit nor below "0") reads
// as; later numbers of the line all read 0 behind it.
std::string StuckNumber(std::string_view token, const char* pBegin, const char* pStop, uint32_t nValue,
                        const char* pszRole)
{
    const char c = *pStop;
    // For 0x1F the number is just the 0 before the x, hence the value 0. The suffix case below
    // differs: 1Fh keeps its digits and reads as 1F.
    if ((c == 'X' || c == 'x') && pStop - pBegin == 1 && *pBegin == '0')
        return Quoted(token) + ": numbers take no 0x prefix, the " + pszRole + " reads as 0";
    if ((c == 'H' || c == 'h') && (pStop[1] == '\0' || IsDefinitionBlank(pStop[1])))
        return Quoted(token) + ": numbers take no h suffix, the " + pszRole + " reads as " + HexText(nValue);
    if (pStop == pBegin)
        return Quoted(token) + " is no hexadecimal number: the " + pszRole + " reads as 0";
    return Quoted(token) + " ends at '" + std::string(1, c) + "': the " + pszRole + " reads as " + HexText(nValue);
}

} // namespace

// Text that starts with a blank gives an empty word, so callers trim first where that matters.
std::string_view FirstWord(std::string_view s)
{
    size_t n = 0;
    while (n < s.size() && !IsDefinitionBlank(s[n]))
        ++n;
    return s.substr(0, n);
}

std::string HexText(uint32_t n)
{
    char buf[9];
    std::snprintf(buf, sizeof buf, "%X", n);
    return buf;
}

std::string AddressText(uint32_t n)
{
    char buf[9];
    std::snprintf(buf, sizeof buf, "%08X", n);
    return buf;
}

// Returns an empty string when it has nothing to suggest, and the caller then words its own
// message.
std::string WordHint(std::string_view strUpper, const std::vector<std::string_view>& words, const char* pszWhat)
{
    size_t nBlanks = 0;
    while (nBlanks < strUpper.size() && IsDefinitionBlank(strUpper[nBlanks]))
        ++nBlanks;
    const std::string_view trimmed = strUpper.substr(nBlanks);
    for (std::string_view word : words) {
        // Blanks in front are checked against all words before any spelling guess, since the word
        // itself may be right.
        if (nBlanks > 0 && trimmed.substr(0, word.size()) == word)
            return std::string("blanks before the ") + pszWhat + " " + std::string(word);
    }
    const std::string_view first = FirstWord(trimmed);
    if (first.empty())
        return {};
    std::string_view best;
    // Starting one above the allowed distance makes the limit part of the comparison. COED may be
    // 1 off, so the search starts at 2 and CODE at distance 1 wins; on a tie the earlier word
    // stays.
    size_t nBest = AllowedDistance(first) + 1;
    for (std::string_view word : words) {
        const size_t n = WordDistance(first, word);
        if (n < nBest) {
            nBest = n;
            best = word;
        }
    }
    if (best.empty())
        return {};
    return Quoted(first) + " is no " + pszWhat + " (did you mean " + std::string(best) + "?)";
}

// Walks the text with ParseHexToken itself, so the values it reports are those the parser gets.
// The order of roles must be the order of the numbers on the line.
std::vector<std::string> ExplainNumbers(const char* pszText, std::span<const char* const> roles, bool bMissingMatters)
{
    std::vector<std::string> findings;
    std::string strMissing;
    const char* pCursor = pszText;
    for (size_t i = 0; i < roles.size(); ++i) {
        const char* pBegin = SkipToNumber(pCursor);
        if (*pBegin == '\0') {
            // Once the text has ended, all remaining roles land here and are joined into one
            // finding, such as "first address, entry count and table base".
            strMissing += (strMissing.empty() ? "" : i + 1 == roles.size() ? " and " : ", ") + std::string(roles[i]);
            continue;
        }
        const uint32_t nValue = ParseHexToken(pCursor);
        const std::string_view token = FirstWord(pBegin);
        // The cursor can't get past such a character, so the numbers behind it are lost too and
        // one finding covers them all.
        if (*pCursor != '\0' && !BelowZero(*pCursor)) {
            std::string s = StuckNumber(token, pBegin, pCursor, nValue, roles[i]);
            if (i + 1 < roles.size())
                s += ", every later number of the line as 0";
            findings.push_back(s);
            return findings;
        }
        if (static_cast<size_t>(pCursor - pBegin) > kMaxAddressDigits)
            findings.push_back(Quoted(token) + " has more than eight digits: the " + roles[i] + " reads as " +
                               HexText(nValue));
    }
    if (bMissingMatters && !strMissing.empty())
        findings.push_back("missing " + strMissing + ", read as 0");
    return findings;
}

// Returns an empty string when the address needs no remark, which includes a line with no number
// at all.
std::string ExplainLabelAddress(const char* pszUpper, const std::string& strName)
{
    const char* pBegin = SkipToNumber(pszUpper);
    if (*pBegin == '\0')
        return {};
    const char* pCursor = pszUpper;
    const uint32_t nValue = ParseHexToken(pCursor);
    const std::string_view token = FirstWord(pBegin);
    const std::string strNaming = strName.empty() ? std::string() : ", naming it '" + strName + "'";
    // The name begins right where the number ends unless a blank follows;
    // a ";" there only ends an empty name.
    if (*pCursor != '\0' && *pCursor != ';' && !IsDefinitionBlank(*pCursor)) {
        // 80010000MAIN stops on a letter and is explained as a stuck number. 80010000,MAIN stops
        // on a character below 0, so only the missing blank is reported.
        if (!BelowZero(*pCursor))
            return StuckNumber(token, pBegin, pCursor, nValue, "address") + strNaming;
        return Quoted(token) + ": no blank behind the address, which reads as " + HexText(nValue) + strNaming;
    }
    if (static_cast<size_t>(pCursor - pBegin) > kMaxAddressDigits)
        return Quoted(token) + " has more than eight digits: the address reads as " + HexText(nValue) + strNaming;
    return {};
}
