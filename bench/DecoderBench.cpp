// Decoder throughput: words of the benchmark image per second.
#include "BenchImage.h"
#include "decoder/Decoder.h"

#include <benchmark/benchmark.h>

namespace {

// Times DecodeWord over the whole benchmark image. The little-endian bytes are assembled into
// words once, ahead of the timed loop, so that this work is not measured. Each word is decoded at
// its own address, counted from kBenchBase, and the rate is reported in words, not in passes.
void BM_DecodeWord(benchmark::State& state)
{
    const std::vector<uint8_t>& bytes = BenchImageBytes();
    std::vector<uint32_t> words(bytes.size() / 4);
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = uint32_t{bytes[4 * i]} | uint32_t{bytes[4 * i + 1]} << 8 | uint32_t{bytes[4 * i + 2]} << 16 |
                   uint32_t{bytes[4 * i + 3]} << 24;
    char szText[64];
    for (auto _ : state) {
        for (size_t i = 0; i < words.size(); ++i) {
            // Both outputs are reset before each call, so none starts with what the previous word
            // left.
            uint32_t nTarget = 0xFFFFFFFFu;
            szText[0] = '\0';
            benchmark::DoNotOptimize(DecodeWord(words[i], kBenchBase + 4 * static_cast<uint32_t>(i), szText, nTarget));
            benchmark::DoNotOptimize(nTarget);
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(words.size()));
    state.SetLabel(BenchImageSource());
}
BENCHMARK(BM_DecodeWord)->Unit(benchmark::kMillisecond);

} // namespace
