// The one instance of the decoder's tables.
#include "decoder/DecoderTables.h"

#include "decoder/RegisterNames.h"

#include <cstddef>

namespace {

template <size_t N>
constexpr void Fill(const char* (&to)[N], const char* const (&from)[N])
{
    for (size_t i = 0; i < N; ++i)
        to[i] = from[i];
}

// Built from the name lists that the formatter's own tables come from too,
// and still constant-initialised: nothing reads a half-built record.
constexpr DecoderTables MakeDecoderTables()
{
    namespace n = mips::names;
    DecoderTables t{{'%', 'x', '\0', '\0'}, {0, 1, 2, 3}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}};
    Fill(t.gprNames, n::kGpr);
    Fill(t.cp0Names, n::kCp0);
    Fill(t.fprNames, n::kFpr);
    Fill(t.fcrNames, n::kFcr);
    Fill(t.cop2DataNames, n::kCop2Data);
    Fill(t.cop2ControlNames, n::kCop2Control);
    Fill(t.sfSuffixes, n::kSf);
    Fill(t.mxNames, n::kMx);
    Fill(t.vNames, n::kV);
    Fill(t.cvNames, n::kCv);
    Fill(t.lmNames, n::kLm);
    return t;
}

} // namespace

constinit DecoderTables g_decoderTables = MakeDecoderTables();

void SetByteOrder(bool bLittleEndian)
{
    for (int k = 0; k < 4; ++k)
        g_decoderTables.byteOrder[k] = static_cast<int8_t>(bLittleEndian ? 3 - k : k);
}
