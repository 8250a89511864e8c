#include "analysis/EmbeddedExe.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace analysis {

namespace {

constexpr uint32_t kHeaderBytes = 0x800;

uint32_t Le32(const uint8_t* p)
{
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

} // namespace

std::vector<EmbeddedExecutable> FindEmbeddedExecutables(const ImageView& view)
{
    std::vector<EmbeddedExecutable> found;
    if (view.pData == nullptr || view.nLength == 0 || view.nStart >= view.nLength || view.nEnd < view.nStart)
        return found;
    const uint64_t nFrom = (uint64_t{view.nStart} + 3) & ~uint64_t{3};
    const uint64_t nTo = std::min<uint64_t>(uint64_t{view.nEnd} + 1, view.nLength); // one past
    static constexpr char kMagic[] = "PS-X EXE";
    for (uint64_t o = nFrom; o + 0x20 <= nTo; o += 4) {
        // The library's search passes over a large image many times faster than a word by word compare.
        const void* pAt = memmem(view.pData + o, nTo - o, kMagic, 8);
        if (pAt == nullptr)
            break;
        o = static_cast<uint64_t>(static_cast<const uint8_t*>(pAt) - view.pData);
        if (o % 4 != 0) {
            o = (o & ~uint64_t{3});
            continue;
        }
        if (o + 0x20 > nTo)
            break;
        const uint8_t* p = view.pData + o;
        const uint32_t nEntry = Le32(p + 0x10), nText = Le32(p + 0x18), nSize = Le32(p + 0x1C);
        if (nSize == 0 || (nText & 3) != 0 || nEntry < nText || nEntry - nText >= nSize)
            continue;
        const uint64_t nEnd = std::min<uint64_t>(o + kHeaderBytes + nSize, nTo);
        const EmbeddedExecutable e{view.nBase + static_cast<uint32_t>(o), static_cast<uint32_t>(nEnd - o), nText,
                                   nEntry};
        if (o == nFrom || (view.bHasEntry && view.nEntry - e.nAddress < e.nLength))
            continue;
        found.push_back(e);
        o = ((nEnd + 3) & ~uint64_t{3}) - 4;
    }
    return found;
}

bool InEmbedded(const std::vector<EmbeddedExecutable>& embedded, uint32_t nAddress)
{
    return std::any_of(embedded.begin(), embedded.end(), [&](const EmbeddedExecutable& e) {
        return nAddress >= e.nAddress && nAddress - e.nAddress < e.nLength;
    });
}

std::string DescribeEmbedded(const EmbeddedExecutable& e)
{
    char sz[160];
    std::snprintf(sz, sizeof sz,
                  "a console executable (PS-X EXE) at %08X, 0x%X bytes, linked at %08X with entry %08X: left as data",
                  e.nAddress, e.nLength, e.nLoadAddress, e.nEntry);
    return sz;
}

} // namespace analysis
