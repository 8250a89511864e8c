// The stand-in analysis: the assembler source builds and rebuilds with it, only names are poorer.
#include "gas/AnalysisStandIn.h"

#include <algorithm>

namespace gas {

// One sweep over the span's aligned words marks each as code and gathers call targets as function
// starts; sorting them afterwards lets each function end where the next begins.
analysis::Result AnalyseStandIn(const analysis::ImageView& image)
{
    analysis::Result r;
    const uint32_t a = image.nBase + image.nStart;
    const uint32_t e = a + (image.nEnd - image.nStart + 1);
    const uint32_t first = (a + 3) & ~3u;
    r.nFirstWord = first;
    std::vector<uint32_t> starts;
    if (first >= a && first + 4 <= e)
        starts.push_back(first);
    // x + 4 > x ends the sweep before the address wraps past 0xFFFFFFFF.
    for (uint32_t x = first; x >= a && x + 4 <= e && x + 4 > x; x += 4) {
        r.words.push_back(analysis::WordKind::Code);
        const uint8_t* p = image.pData + (x - image.nBase);
        const uint32_t w = image.bLittleEndian
                               ? uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24
                               : uint32_t{p[3]} | uint32_t{p[2]} << 8 | uint32_t{p[1]} << 16 | uint32_t{p[0]} << 24;
        if ((w >> 26) == 3) {
            // The top four bits come from the delay slot's address: at x = 0x80001000, w =
            // 0x0C000800 gives 0x80002000.
            const uint32_t t = ((x + 4) & 0xF0000000u) | ((w & 0x3FFFFFF) << 2);
            if (t >= first && t < e)
                starts.push_back(t);
        }
    }
    std::sort(starts.begin(), starts.end());
    // Two calls to one function repeat its start, which would yield an empty range.
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    for (size_t i = 0; i < starts.size(); ++i)
        r.functions.push_back({starts[i], i + 1 < starts.size() ? starts[i + 1] : (e & ~3u)});
    return r;
}

} // namespace gas
