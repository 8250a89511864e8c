// Code-line formatting: pass 2's prefix and code line for every word of the image,
// with the label table pass 1 built; nothing is written.
#include "BenchImage.h"
#include "decoder/DecoderTables.h"
#include "job/DisassemblyJob.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <unistd.h>

namespace {

class CBenchJob {
public:
    CBenchJob()
    {
        const std::vector<uint8_t>& bytes = BenchImageBytes();
        const std::filesystem::path dir = std::filesystem::temp_directory_path();
        m_strImage = (dir / ("vorentix_bench_" + std::to_string(::getpid()) + ".bin")).string();
        m_strListing = m_strImage + ".asm";
        std::ofstream(m_strImage, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        SetByteOrder(true);
        m_pJob = std::make_unique<CDisassemblyJob>(m_strImage, 0, 0xFFFFFFFFu, kBenchBase, m_strListing, "", nullptr);
        Begin(1);
        RunPass();
    }
    ~CBenchJob()
    {
        m_pJob.reset();
        std::filesystem::remove(m_strImage);
        std::filesystem::remove(m_strListing);
    }
    // Pass 2 reads the table that the pass 1 of the constructor gathered.
    void Begin(int nPass) { m_pJob->BeginPass(nPass); }
    // Builds every line of the span; returns the characters built.
    size_t RunPass()
    {
        size_t nChars = 0;
        CDisassemblyJob& job = *m_pJob;
        for (job.m_nPos = 0; job.m_nPos < job.ImageLength();) {
            job.m_strLine.clear();
            AppendAddressPrefix(job.m_strLine, job.m_labels, job.m_nPos, g_nBaseAddress);
            job.AppendCodeLine(job.m_strLine);
            nChars += job.m_strLine.size();
        }
        return nChars;
    }
    uint32_t Words() const { return m_pJob->ImageLength() / 4; }

private:
    std::string m_strImage;
    std::string m_strListing;
    std::unique_ptr<CDisassemblyJob> m_pJob;
};

void BM_CodeLines(benchmark::State& state)
{
    CBenchJob job;
    job.Begin(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(job.RunPass());
    g_nPass = 1;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * job.Words());
    state.SetLabel(std::string(state.range(0) == 2 ? "pass 2, " : "pass 1, ") + BenchImageSource());
}
BENCHMARK(BM_CodeLines)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace
