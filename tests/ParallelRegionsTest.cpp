// Both passes of a run with regions on two threads: the same labels, listing
// and notifications as one thread makes, whatever the parts' cut points meet.
#include "TestSupport.h"

#include "decoder/DecoderTables.h"
#include "labels/LabelTable.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <utility>

namespace {

constexpr uint32_t kBase = 0x80010000;
constexpr size_t kImageSize = 0xC002;

std::string Hex(uint64_t n)
{
    char sz[20];
    std::snprintf(sz, sizeof sz, "%08llX", static_cast<unsigned long long>(n));
    return sz;
}

// Regions of every kind over the image, laid out so that the walk meets what
// a cut point must not break: records of 21 bytes whose last one reaches into
// the CODE region behind (entered at an odd position then), CODE regions of
// odd lengths right before the next region, gaps, a region listed out of
// order, one whose first address lies above its last, and names on region
// starts and on words of code (labels at the cuts).
std::string MakeDefinitions(bool bNames)
{
    std::string def = "STRUCT Vec\nx:WORD\ny:WORD\nENDS\n"
                      "STRUCT Obj\npos:STRUCT Vec\nflags:BYTE\ntag:CHAR 8\nnext:POINTER\nENDS\n";
    const char* kinds[] = {"CODE",    "STRUC", "CODE",   "DATA", "CODE", "STRING", "CODE",      "JMPTBL", "CODE",
                           "POINTER", "CODE",  "FTABLE", "CODE", "CHAR", "CODE",   "TRAPTABLE", "CODE",   "STRUC"};
    std::string labels = "LABEL\n";
    uint32_t x = 5;
    uint64_t a = 0x40; // the walk jumps to the first region
    for (unsigned n = 0; a + 0x400 < kImageSize; ++n) {
        x = x * 1103515245u + 12345u;
        const std::string kind = kinds[n % std::size(kinds)];
        uint64_t nLength = 0;
        if (kind == "CODE") {
            nLength = 0x40 + (x >> 16) % 0x180 + n % 3; // odd lengths end inside a word
            def += "CODE " + Hex(kBase + a) + " " + Hex(kBase + a + nLength - 1) + "\n";
            labels += Hex(kBase + a + 8) + " code_" + std::to_string(n) + "\n";
        } else if (kind == "STRUC") {
            nLength = 21 * (1 + (x >> 16) % 4) + 3; // the last record reaches 18 bytes beyond
            def += "STRUC Obj " + Hex(kBase + a) + " " + Hex(kBase + a + nLength - 1) + "\n";
        } else if (kind == "JMPTBL" || kind == "FTABLE" || kind == "TRAPTABLE") {
            const uint64_t nCount = 3 + (x >> 16) % 6;
            nLength = (kind == "JMPTBL" ? 2 : 4) * nCount;
            def += kind + " " + Hex(kBase + a) + " " + Hex(nCount) + (kind == "FTABLE" ? "" : " " + Hex(kBase)) + "\n";
        } else {
            nLength = 8 + (x >> 16) % 0x30;
            def += kind + " " + Hex(kBase + a) + " " + Hex(kBase + a + nLength - 1) + "\n";
        }
        labels += Hex(kBase + a) + " start_" + std::to_string(n) + "\n";
        a += nLength + (n % 4 == 0 ? 0 : n % 4 == 1 ? 2 : 6);
        if (n % 23 == 22) {
            // Behind the walk, and upside down: both passed over.
            def += "DATA " + Hex(kBase + a - 0x80) + " " + Hex(kBase + a - 0x70) + "\n";
            def += "CODE " + Hex(kBase + a + 0x10) + " " + Hex(kBase + a + 4) + "\n";
        }
    }
    return bNames ? def + labels : def;
}

class ParallelRegionsTest : public testing::TestWithParam<ParallelCase> {
protected:
    void TearDown() override { SetByteOrder(false); }

    std::unique_ptr<CDisassemblyJob> MakeJob(const ParallelCase& c, bool bParallel)
    {
        CDisassemblyJob::s_nParallelLeastItems = bParallel ? 1 : UINT64_MAX;
        CDisassemblyJob::s_nPartItems = c.nPartItems;
        SetByteOrder(c.bLittleEndian);
        WriteFile(m_def, MakeDefinitions(c.bNames));
        WriteFile(m_image, RandomCodeImage(kImageSize, 11, c.bLittleEndian));
        return std::make_unique<CDisassemblyJob>(m_image, c.nStart, c.nPassOneEnd, kBase, m_listing, m_def, &m_queue);
    }

    struct Result {
        std::string listing;
        std::vector<JobMessage> messages;
        uint64_t nPassOneParts;
        uint64_t nParts;
    };
    Result Run(const ParallelCase& c, bool bParallel)
    {
        auto job = MakeJob(c, bParallel);
        Result result;
        RunOnePass(*job, m_queue, 1, result.messages);
        result.nPassOneParts = job->PartsListedInParallel();
        job->ResetSpan(c.nStart, c.nEnd);
        RunOnePass(*job, m_queue, 2, result.messages);
        EXPECT_FALSE(job->WriteFailed());
        result.nParts = job->PartsListedInParallel();
        job.reset();
        result.listing = ReadFile(m_listing);
        return result;
    }

    TempDir m_dir;
    std::string m_image = m_dir.File("image.bin");
    std::string m_listing = m_dir.File("image.asm");
    std::string m_def = m_dir.File("image.def");
    CNotifyQueue m_queue;
    CPartSettingsKeeper m_settings;
};

// At every cap (above the machine's cores too: the pool starts that many
// threads), the parts come out as the steps make them.
TEST_P(ParallelRegionsTest, ThreadsListExactlyAsOneDoes)
{
    const ParallelCase& c = GetParam();
    const Result expected = Run(c, false);
    CThreadLimitKeeper keeper;
    for (const unsigned nThreads : {2u, 5u}) {
        SCOPED_TRACE(std::to_string(nThreads) + " threads");
        scheduler::SetThreadLimit(nThreads);
        const Result actual = Run(c, true);
        ASSERT_GT(expected.listing.size(), kImageSize * 4);
        ASSERT_EQ(actual.listing.size(), expected.listing.size());
        EXPECT_TRUE(SameText(actual.listing, expected.listing));
        ExpectSameMessages(actual.messages, expected.messages);
        // The span was cut, nearly as often as the words allow: a plan that
        // missed the walk would leave the rest to the steps, still correct.
        if (c.nPartItems < 0x100 && c.nPassOneEnd == c.nEnd) {
            EXPECT_GT(actual.nPassOneParts, kImageSize / (c.nPartItems * 4) / 4);
            EXPECT_GT(actual.nParts, kImageSize / (c.nPartItems * 4) / 4);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cuts, ParallelRegionsTest,
                         testing::Values(ParallelCase{"EveryCut", 0, 0xFFFFFFFF, 0xFFFFFFFF, false, true, 1},
                                         ParallelCase{"OddParts", 0, 0xC001, 0xC001, false, true, 7},
                                         ParallelCase{"LargeParts", 0, 0xC001, 0xC001, true, true, 300},
                                         ParallelCase{"OnePart", 0, 0xC001, 0xC001, false, true, 1 << 20},
                                         ParallelCase{"StartInsideARegion", 0x1235, 0xC001, 0xC001, false, false, 5},
                                         ParallelCase{"EndInsideARegion", 0, 0x9A53, 0x9A53, true, true, 3},
                                         // Pass 2 meets targets pass 1 did not: labels only one thread alone may add.
                                         ParallelCase{"PassOneSawHalf", 0, 0xC001, 0x6000, false, true, 16}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// The dialog's Cancel during a two-thread pass: the listing stays as far as it
// got, every notification posted is one a single thread would have posted,
// and the listing is the single thread's up to where they stopped.
TEST_F(ParallelRegionsTest, CancelKeepsTheListingAsFarAsItGot)
{
    const ParallelCase c{"Cancel", 0, 0xC001, 0xC001, false, true, 1};
    const Result full = Run(c, false);
    auto job = MakeJob(c, true);
    std::vector<JobMessage> messages;
    RunOnePass(*job, m_queue, 1, messages);
    job->ResetSpan(c.nStart, c.nEnd);
    const size_t nPassOne = messages.size();
    job->StartPass(2);
    messages.push_back(m_queue.GetMessage());
    job.reset(); // stops the worker, as the dialog's Cancel does
    JobMessage msg{};
    while (m_queue.PeekMessage(msg))
        messages.push_back(msg);
    const std::string listing = ReadFile(m_listing);
    ASSERT_GT(listing.size(), 0u);
    EXPECT_LT(listing.size(), full.listing.size());
    EXPECT_EQ(listing, full.listing.substr(0, listing.size()));
    ASSERT_LT(messages.size(), full.messages.size());
    ExpectSameMessages(messages,
                       std::vector<JobMessage>(full.messages.begin(), full.messages.begin() + messages.size()));
    EXPECT_GT(messages.size(), nPassOne);
}

// Cancel during pass 1 on two threads: the worker stops at a part's edge, and
// what it posted is what one thread would have posted up to there.
TEST_F(ParallelRegionsTest, CancelInPassOneStopsAtAPartsEdge)
{
    const ParallelCase c{"CancelPassOne", 0, 0xC001, 0xC001, false, true, 1};
    const Result full = Run(c, false);
    auto job = MakeJob(c, true);
    std::vector<JobMessage> messages;
    job->StartPass(1);
    messages.push_back(m_queue.GetMessage());
    job.reset();
    JobMessage msg{};
    while (m_queue.PeekMessage(msg))
        messages.push_back(msg);
    ASSERT_LE(messages.size(), full.messages.size());
    ExpectSameMessages(messages,
                       std::vector<JobMessage>(full.messages.begin(), full.messages.begin() + messages.size()));
}

// A write that fails in either thread is reported as the steps report one,
// and the pass still ends with its one end notification.
TEST_F(ParallelRegionsTest, AFailedWriteIsReportedAndThePassEnds)
{
    auto job = MakeJob(ParallelCase{"Failure", 0, 0xC001, 0xC001, false, false, 16}, true);
    ExpectFailedWriteReported(*job, m_queue, 0, 0xC001, 0x10000);
}

} // namespace
