// Hex digits appended to listing text.
#include "regions/TextFormat.h"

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
