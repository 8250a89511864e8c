// Explanations of the words and numbers of definition file lines, for the file check.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The text up to the first blank (as the parser's first word ends).
std::string_view FirstWord(std::string_view s);

// Hexadecimal as findings show numbers: upper case, no leading zeros.
std::string HexText(uint32_t n);
// Hexadecimal as the listing shows addresses: eight digits.
std::string AddressText(uint32_t n);

// Why strUpper, which begins with none of the words, was perhaps meant to:
// blanks before a word, or a first word one or two letters off one of
// them. Empty when neither. pszWhat names the words ("keyword").
std::string WordHint(std::string_view strUpper, const std::vector<std::string_view>& words, const char* pszWhat);

// What a reader of numbers would not expect of the numbers in pszText, read
// one after the other as the parser reads them: missing ones (when
// bMissingMatters), 0x prefixes, h suffixes, runs of more than eight digits,
// words that are no number. roles names each number read ("first address").
std::vector<std::string> ExplainNumbers(const char* pszText, std::span<const char* const> roles, bool bMissingMatters);

// The same for a label line's address, which the name follows; empty when
// the address reads as written and a blank separates the name.
std::string ExplainLabelAddress(const char* pszUpper, const std::string& strName);
