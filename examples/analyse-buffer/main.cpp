// A program built against the installed VORENTIX core: it analyses a small
// R3000 program held in memory (no file is opened) and prints the functions
// the analysis finds, each with its instructions as the decoder lists them.
#include "vorentix/vorentix.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

// main calls add_one twice and returns; add_one adds 1 to its argument;
// behind them a word of data the analysis must not take for code.
constexpr uint32_t kBase = 0x80010000;
constexpr uint32_t kProgram[] = {
    // main, 80010000
    0x27BDFFE8, // addiu $sp,$sp,-0x18
    0xAFBF0010, // sw    $ra,0x10($sp)
    0x0C00400A, // jal   add_one (80010028)
    0x24040005, // li    $a0,5 (delay slot)
    0x0C00400A, // jal   add_one
    0x00402021, // move  $a0,$v0 (delay slot)
    0x8FBF0010, // lw    $ra,0x10($sp)
    0x03E00008, // jr    $ra
    0x27BD0018, // addiu $sp,$sp,0x18 (delay slot)
    0x00000000, // nop (alignment)
    // add_one, 80010028
    0x03E00008, // jr    $ra
    0x24820001, // addiu $v0,$a0,1 (delay slot)
    // data
    0x12345678,
};

} // namespace

int main()
{
    // The image as a console's RAM holds it: little-endian words.
    std::vector<uint8_t> image;
    for (const uint32_t w : kProgram)
        for (int n = 0; n < 4; ++n)
            image.push_back(static_cast<uint8_t>(w >> (8 * n)));

    vorentix::ImageView view;
    view.pData = image.data();
    view.nLength = static_cast<uint32_t>(image.size());
    view.nEnd = view.nLength - 1;
    view.nBase = kBase;
    view.bLittleEndian = true;
    const vorentix::Result result = vorentix::Analyse(view);

    // The byte order travels with the words' reader, as a value: nothing process-wide is set.
    const vorentix::ByteOrder order = vorentix::ByteOrder::Little();
    std::printf("%zu functions\n", result.functions.size());
    for (const vorentix::Function& f : result.functions) {
        std::printf("function %08X-%08X\n", f.nStart, f.nEnd - 1);
        for (uint32_t a = f.nStart; a < f.nEnd; a += 4) {
            const vorentix::Decoded d = vorentix::Decode(vorentix::ReadWord(image.data() + (a - kBase), order), a);
            std::printf("  %08X  %s%s\n", a, d.text.c_str(),
                        d.instruction.flow == vorentix::Flow::Call ? "  (a call)" : "");
        }
    }
    return result.functions.empty() ? 1 : 0;
}
