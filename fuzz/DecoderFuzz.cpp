// Fuzzes the decoder over any word, any position and both byte orders.
#include "decoder/Decoder.h"
#include "decoder/DecoderTables.h"
#include "job/DisassemblyJob.h"

#include <cstdlib>
#include <cstring>

namespace {
constexpr size_t kCanary = 64;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    // Input: base address (4 bytes), byte order (1), the word's bytes (4).
    if (nSize < 9)
        return 0;
    uint32_t nBase = 0;
    std::memcpy(&nBase, pData, 4);
    SetByteOrder((pData[4] & 1) != 0);
    const uint8_t* pWord = pData + 5;

    // Decode through the job's own entry so that the byte order and the
    // position advance are exercised as a pass does.
    CDisassemblyJob job("", 0, 0, nBase, "", "", nullptr);
    uint8_t image[4 + 256] = {};
    std::memcpy(image, pWord, 4);
    job.m_pData = image;
    job.m_nPos = 0;

    char text[kCanary + 500 + kCanary];
    std::memset(text, 0xA5, sizeof text);
    char* szText = text + kCanary;
    szText[0] = '\0';
    uint32_t nTarget = 0xFFFFFFFFu;
    const bool bResult = job.DecodeInstruction(szText, nTarget);
    job.m_pData = nullptr;

    if (job.m_nPos != 4)
        std::abort();
    const size_t nLength = std::strlen(szText);
    if (nLength > 31)
        std::abort();
    if (!bResult && nLength != 0)
        std::abort();
    for (size_t i = 0; i < kCanary; ++i)
        if (static_cast<uint8_t>(text[i]) != 0xA5)
            std::abort();
    for (size_t i = nLength + 1; i < 500 + kCanary; ++i)
        if (static_cast<uint8_t>(szText[i]) != 0xA5)
            std::abort();
    return 0;
}
