// printf-style appending to listing text.
#include "regions/TextFormat.h"

#include <cstdarg>
#include <cstdio>

void AppendFormat(std::string& strOut, const char* pszFormat, ...)
{
    char buf[64];
    va_list args;
    va_start(args, pszFormat);
    const int n = std::vsnprintf(buf, sizeof buf, pszFormat, args);
    va_end(args);
    if (n < 0)
        return;
    if (static_cast<size_t>(n) < sizeof buf) {
        strOut.append(buf, static_cast<size_t>(n));
        return;
    }
    const size_t nOld = strOut.size();
    strOut.resize(nOld + static_cast<size_t>(n) + 1);
    va_start(args, pszFormat);
    std::vsnprintf(strOut.data() + nOld, static_cast<size_t>(n) + 1, pszFormat, args);
    va_end(args);
    strOut.resize(nOld + static_cast<size_t>(n));
}

void AppendHex(std::string& strOut, uint32_t nValue, unsigned nDigits)
{
    unsigned nLength = nDigits < 8 ? nDigits : 8;
    while (nLength < 8 && (nValue >> (4 * nLength)) != 0)
        ++nLength;
    char sz[8];
    for (unsigned i = nLength; i-- > 0; nValue >>= 4)
        sz[i] = "0123456789ABCDEF"[nValue & 15];
    strOut.append(sz, nLength);
}
