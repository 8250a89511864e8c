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
