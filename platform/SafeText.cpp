// Escaping outside text for messages.
#include "platform/SafeText.h"

namespace {

// The length of the valid UTF-8 sequence at p[0], or 0 when there is none.
size_t Utf8Length(std::string_view s, size_t i)
{
    const auto c = static_cast<unsigned char>(s[i]);
    size_t n = 0;
    unsigned char nLow = 0x80, nHigh = 0xBF; // the second byte's range
    // C0 and C1 are left out because they could only start overlong forms.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        nLow = c == 0xE0 ? 0xA0 : 0x80;  // no overlong forms
        nHigh = c == 0xED ? 0x9F : 0xBF; // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        // F0 followed by less than 90 would be overlong; F4 followed by more than 8F would pass
        // U+10FFFF.
        nLow = c == 0xF0 ? 0x90 : 0x80;
        nHigh = c == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // Must precede the loop, which reads up to s[i + n - 1].
    if (i + n > s.size())
        return 0;
    for (size_t k = 1; k < n; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if (b < (k == 1 ? nLow : 0x80) || b > (k == 1 ? nHigh : 0xBF))
            return 0;
    }
    return n;
}

} // namespace

std::string SafeText(std::string_view strText, size_t nMostBytes)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string strOut;
    for (size_t i = 0; i < strText.size();) {
        // Tested before each character, so the result can exceed the limit: with nMostBytes 4,
        // "abc" and an ESC give 7 bytes, plus the ellipsis if more text follows.
        if (strOut.size() >= nMostBytes) {
            strOut += "\xE2\x80\xA6"; // …
            break;
        }
        const auto c = static_cast<unsigned char>(strText[i]);
        if (c >= 0x20 && c < 0x7F) {
            // Doubled so that a backslash in the text can't pass for an escape written here.
            if (c == '\\')
                strOut += '\\';
            strOut += static_cast<char>(c);
            ++i;
        } else if (c == '\n') {
            strOut += "\\n";
            ++i;
        } else if (c == '\t') {
            strOut += "\\t";
            ++i;
        } else if (const size_t n = c >= 0x80 ? Utf8Length(strText, i) : 0; n != 0) {
            strOut.append(strText.substr(i, n));
            i += n;
        } else {
            // Only one byte is consumed, then decoding restarts: E2 82 41 becomes \xe2\x82A.
            strOut += "\\x";
            strOut += kHex[c >> 4];
            strOut += kHex[c & 15];
            ++i;
        }
    }
    return strOut;
}

bool IsPrintableName(std::string_view strName)
{
    for (const char c : strName)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return false;
    return !strName.empty();
}
