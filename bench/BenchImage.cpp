// The benchmark image: read from bench/work when present, generated otherwise.
#include "BenchImage.h"

#include <fstream>
#include <iterator>

namespace {

// Holds one block of bytes for the benchmarks to share, with a label for its origin. The first
// call of either public accessor makes TheImage build it, from the file if that yields at least
// one whole word, otherwise from Generated; later calls return references to the same object.
struct Image {
    std::vector<uint8_t> bytes;
    std::string source;
};

std::vector<uint8_t> Generated()
{
    // Opcodes in rough proportion to compiled code; immediates from an LCG.
    static constexpr uint32_t kOps[] = {0x23, 0x2B, 0x09, 0x00, 0x00, 0x04, 0x05, 0x03, 0x0F, 0x0D, 0x24, 0x28};
    std::vector<uint8_t> bytes;
    uint32_t x = 12345;
    for (uint32_t i = 0; i < (1u << 18); ++i) {
        // Unsigned arithmetic wraps modulo 2^32, so the fixed seed gives the same words on every
        // run.
        x = x * 1103515245u + 12345u;
        const uint32_t op = kOps[(x >> 16) % std::size(kOps)];
        uint32_t word = (op << 26) | ((x >> 3) & 0x03FFFFFFu);
        // The 26-bit field counts words, so an offset of at most 0x3FFFF stays within the 2^18
        // words generated.
        if (op == 0x03) // jal into the image
            word = (op << 26) | (((kBenchBase >> 2) + ((x >> 8) & 0x3FFFF)) & 0x03FFFFFFu);
        if (op == 0x04 || op == 0x05) // short branches
            word = (word & 0xFFFF0000u) | ((x >> 9) & 0xFF);
        for (int k = 0; k < 4; ++k)
            bytes.push_back(static_cast<uint8_t>(word >> (8 * k)));
    }
    return bytes;
}

const Image& TheImage()
{
    static const Image image = [] {
        Image img;
        std::ifstream in(VORENTIX_BENCH_IMAGE, std::ios::binary);
        if (in)
            img.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (img.bytes.size() >= 4) {
            // Drops a trailing partial word: 4099 bytes become 4096.
            img.bytes.resize(img.bytes.size() & ~size_t{3});
            img.source = "real code";
        } else {
            img.bytes = Generated();
            img.source = "generated words";
        }
        return img;
    }();
    return image;
}

} // namespace

const std::vector<uint8_t>& BenchImageBytes()
{
    return TheImage().bytes;
}

const std::string& BenchImageSource()
{
    return TheImage().source;
}
