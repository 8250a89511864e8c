// The symbol_addrs.txt writer.
#include "export/SymbolAddrsWriter.h"

#include <cstdio>

namespace exports {

std::string SymbolAddrsText(const NamedImage& image)
{
    std::string strOut;
    // An estimate of 48 bytes a line; longer lines only make the string grow.
    strOut.reserve(image.symbols.size() * 48);
    for (const SymbolName& s : image.symbols) {
        // Eight hex digits make 14 characters and a NUL; the name, of any length, bypasses this
        // buffer.
        char sz[24];
        std::snprintf(sz, sizeof sz, " = 0x%08X;", s.nAddress);
        strOut += s.strName;
        strOut += sz;
        const std::string strAttributes = SplatAttributes(s);
        if (!strAttributes.empty())
            strOut += " // " + strAttributes;
        strOut += '\n';
    }
    return strOut;
}

} // namespace exports
