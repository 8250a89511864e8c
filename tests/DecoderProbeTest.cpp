// ProbeWord and the target filter, pass 1's decode without text, against DecodeWord.
#include "decoder/Decoder.h"
#include "decoder/TargetFilter.h"

#include <gtest/gtest.h>

namespace {

void ExpectSameAsDecodeWord(uint32_t word)
{
    constexpr uint32_t kPc = 0x80010000u;
    char szText[64] = {};
    uint32_t nTarget = 0xFFFFFFFFu;
    const bool bKnown = DecodeWord(word, kPc, szText, nTarget);
    bool bText = false;
    uint32_t nProbeTarget = 0xFFFFFFFFu;
    const bool bProbeKnown = ProbeWord(word, kPc, bText, nProbeTarget);
    ASSERT_EQ(bProbeKnown, bKnown) << std::hex << word;
    ASSERT_EQ(nProbeTarget, nTarget) << std::hex << word;
    ASSERT_EQ(bText, szText[0] != '\0') << std::hex << word;
    // Pass 1 skips the words the filter rules out: none of them may give a target.
    if (!MayNameTarget(word)) {
        ASSERT_EQ(nTarget, 0xFFFFFFFFu) << std::hex << word;
    }
}

// Every opcode with every value of the fields that select rows and conditions
// (rs, rt, funct, rd and sa for the conditions), and a spread of other bits.
TEST(DecoderProbeTest, AgreesWithDecodeWordOnEverySelectingField)
{
    for (uint32_t op = 0; op < 64; ++op)
        for (uint32_t rs = 0; rs < 32; ++rs)
            for (uint32_t rt = 0; rt < 32; ++rt)
                for (uint32_t funct = 0; funct < 64; ++funct)
                    for (uint32_t high : {0u, 0xF800u, 0x07C0u})
                        ExpectSameAsDecodeWord(op << 26 | rs << 21 | rt << 16 | high | funct);
    uint32_t x = 1;
    for (int i = 0; i < 2000000; ++i) {
        x = x * 1664525u + 1013904223u;
        ExpectSameAsDecodeWord(x);
    }
}

} // namespace
