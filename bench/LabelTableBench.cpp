// Label table: a million targets noted in ascending and in random order and the table
// frozen, then pass 2's lookup of every word's address over the span those targets cover.
#include "job/Globals.h"
#include "labels/LabelTable.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kTargets = 1000000;
constexpr uint32_t kBase = 0x80010000u;
// Targets lie on every fourth word, as in compiled code with about one label per
// four instructions: the span of the lookups is four times the number of targets.
constexpr uint32_t kSpanWords = 4 * kTargets;

std::vector<uint32_t> Targets(bool bRandom)
{
    std::vector<uint32_t> targets(kTargets);
    for (uint32_t i = 0; i < kTargets; ++i)
        targets[i] = kBase + 16 * i;
    if (bRandom) {
        uint32_t x = 2463534242u;
        for (uint32_t i = kTargets - 1; i > 0; --i) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            std::swap(targets[i], targets[x % (i + 1)]);
        }
    }
    return targets;
}

std::unique_ptr<CLabelTable> Filled(const std::vector<uint32_t>& targets)
{
    auto table = std::make_unique<CLabelTable>(kBase, 4 * kSpanWords);
    g_nPass = 1;
    for (uint32_t i = 0; i < kTargets; ++i)
        table->NoteReference(kBase + 4 * i, 1, targets[i]);
    // Pass 1's notes are only gathered: building the table belongs here.
    table->Freeze();
    return table;
}

void BM_NoteReference(benchmark::State& state)
{
    const std::vector<uint32_t> targets = Targets(state.range(0) != 0);
    for (auto _ : state) {
        std::unique_ptr<CLabelTable> root = Filled(targets);
        benchmark::DoNotOptimize(root.get());
        state.PauseTiming();
        root.reset(); // freeing is measured apart
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kTargets);
    state.SetLabel(state.range(0) != 0 ? "random" : "ascending");
}
BENCHMARK(BM_NoteReference)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_LookupEveryWord(benchmark::State& state)
{
    std::unique_ptr<CLabelTable> root = Filled(Targets(state.range(0) != 0));
    g_nPass = 2;
    std::string name;
    for (auto _ : state) {
        CLabelCursor labels(*root);
        size_t nFound = 0;
        for (uint32_t i = 0; i < kSpanWords; ++i)
            nFound += labels.Lookup(kBase + 4 * i, name) != nullptr;
        benchmark::DoNotOptimize(nFound);
    }
    g_nPass = 1;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kSpanWords);
    state.SetLabel(state.range(0) != 0 ? "table filled at random" : "table filled ascending");
}
BENCHMARK(BM_LookupEveryWord)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_FreeTable(benchmark::State& state)
{
    const std::vector<uint32_t> targets = Targets(true);
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<CLabelTable> root = Filled(targets);
        state.ResumeTiming();
        root.reset();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kTargets);
}
BENCHMARK(BM_FreeTable)->Unit(benchmark::kMillisecond);

} // namespace
