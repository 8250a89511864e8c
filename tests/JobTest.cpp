// The job's two passes: listing text, notifications, spans and teardown.
#include "TestSupport.h"

#include "decoder/Decoder.h"
#include "decoder/DecoderTables.h"
#include "job/CodeItem.h"
#include "job/HandOver.h"
#include "labels/LabelTable.h"
#include "platform/FileError.h"

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <sys/resource.h>
#include <thread>
#include <utility>

namespace {

// Runs a CDisassemblyJob over small images in a temporary folder and checks the listing, the
// posted messages and what an early end leaves behind. A test builds the job with MakeJob, may add
// names to g_pLabels, then drives pass 1 and pass 2 through m_queue. Most tests destroy the job
// before calling Listing(), so that nothing is still writing the file when it is read. The derived
// fixtures repeat this for clamped spans and for listings made by two threads.
class JobTest : public testing::Test {
protected:
    // The byte order is a setting shared by the whole process, so it is put back on both sides of
    // a test; a little-endian case would otherwise change how later tests read their words.
    void SetUp() override { SetByteOrder(false); }
    void TearDown() override { SetByteOrder(false); }

    // The image is written first because the constructor throws when it is absent. nEnd is the
    // last byte of the span, not one past it: six words end at 0x17. The empty path means no
    // region definitions.
    std::unique_ptr<CDisassemblyJob> MakeJob(const std::string& strImage, uint32_t nStart, uint32_t nEnd,
                                             uint32_t nBase = 0)
    {
        WriteFile(m_image, strImage);
        return std::make_unique<CDisassemblyJob>(m_image, nStart, nEnd, nBase, m_listing, "", &m_queue);
    }

    std::string Listing() const { return ReadFile(m_listing); }

    // Must stay ahead of the two paths, whose initializers call m_dir.File.
    TempDir m_dir;
    std::string m_image = m_dir.File("image.bin");
    std::string m_listing = m_dir.File("image.asm");
    CNotifyQueue m_queue;
};

// At base 80010000 the jump 0C004010 goes to 0x4010 * 4 = 0x10040, thus 80010040. The branch
// 1000FFFB at 80010010 goes -5 words from 80010014, back to 80010000. These are the two addresses
// the tests name.
const std::vector<uint32_t> kExampleWords = {0x27BDFFE8, 0xAFBF0010, 0x0C004010, 0x00000000, 0x1000FFFB, 0xFC000000};

TEST_F(JobTest, ExampleListingWithNamesAndReferences)
{
    auto job = MakeJob(WordsBigEndian(kExampleWords), 0, 0x17, 0x80010000);
    // Names go in before the passes run, as a frozen label table takes no more.
    g_pLabels->SetName(0x80010000, "MainLoop");
    g_pLabels->SetName(0x80010040, "InitPad");
    RunBothPasses(*job, m_queue, 0, 0x17);
    job.reset();
    EXPECT_EQ(Listing(), kExampleListing);
}

// Also when a front end sets another byte order once the job exists (a
// second Disassemble press sets it at once): that is the next job's, both
// passes of this one read their words in the order it was made with.
TEST_F(JobTest, LittleEndianImageListsTheSameWords)
{
    std::string bytes = WordsBigEndian(kExampleWords);
    for (size_t i = 0; i < bytes.size(); i += 4)
        std::swap(bytes[i], bytes[i + 3]), std::swap(bytes[i + 1], bytes[i + 2]);
    for (const bool bChangedAfter : {false, true}) {
        SCOPED_TRACE(bChangedAfter ? "order changed once the job was made" : "order set before");
        SetByteOrder(true);
        auto job = MakeJob(bytes, 0, 0x17, 0x80010000);
        if (bChangedAfter)
            SetByteOrder(false);
        g_pLabels->SetName(0x80010000, "MainLoop");
        g_pLabels->SetName(0x80010040, "InitPad");
        RunBothPasses(*job, m_queue, 0, 0x17);
        job.reset();
        EXPECT_EQ(Listing(), kExampleListing);
    }
}

TEST_F(JobTest, EightReferrersGiveTwoCommentLines)
{
    // A nop at 80010100 and eight branches back to it, 16 bytes apart.
    std::vector<uint32_t> words(0x80 / 4 * 1 + 1, 0x00000040);
    // The target must differ from the 00000040 filler to be listed as a nop.
    words[0] = 0;
    for (uint32_t i = 0; i < 8; ++i) {
        const uint32_t nIndex = 4 + i * 4; // words at 80010110, 80010120, ...
        // A branch offset counts words from the one after the branch: index 4 gives -5, stored as
        // FFFB. The last branch is index 32, the final word of the vector.
        const int32_t nOffset = -static_cast<int32_t>(nIndex + 1);
        words[nIndex] = 0x10000000u | (static_cast<uint32_t>(nOffset) & 0xFFFF);
    }
    auto job = MakeJob(WordsBigEndian(words), 0, 0x83, 0x80010100);
    RunBothPasses(*job, m_queue, 0, 0x83);
    job.reset();
    // 123 characters are the two comment lines and the nop line: 71 + 27 + 25, line ends included.
    EXPECT_EQ(Listing().substr(0, 123), ";  80010110,  80010120,  80010130,  80010140,  80010150,  80010160,  \r\n"
                                        ";  80010170,  80010180,  \r\n"
                                        "80010100 00000000   nop\r\n");
}

TEST_F(JobTest, SentinelAddressGetsItsOwnReferenceLine)
{
    // Base FFFFFFF3 plus position 0xC gives FFFFFFFF. Nothing in the image refers there; the
    // reference is the one the label table holds for that address from the start.
    auto job = MakeJob(WordsBigEndian({0, 0, 0, 0}), 0xC, 0xF, 0xFFFFFFF3);
    RunBothPasses(*job, m_queue, 0xC, 0xF);
    job.reset();
    EXPECT_EQ(Listing(), ";  FFFFFFFF,  \r\nFFFFFFFF 00000000   nop\r\n");
}

// Each pass of a 0x200-byte span posts progress at every hundredth position,
// one line count, and exactly one end, last.
TEST_F(JobTest, NotificationsOfOnePass)
{
    auto job = MakeJob(std::string(0x200, '\0'), 0, 0x1FF);
    const std::vector<JobMessage> messages = RunBothPasses(*job, m_queue, 0, 0x1FF);
    std::vector<JobMessage> expected;
    for (intptr_t pass : {1, 2}) {
        for (uintptr_t pos : {100u, 200u, 300u})
            expected.push_back({WM_JOB_PROGRESS, pos, pass});
        // The hundredth four-byte line ends at position 400, so the count comes just before that
        // position's progress. With 128 lines there is no second count. The closing 512 is the
        // first position past 0x1FF and marks the end.
        expected.push_back({WM_JOB_LINES, 100, 0});
        for (uintptr_t pos : {400u, 500u, 512u})
            expected.push_back({WM_JOB_PROGRESS, pos, pass});
    }
    ASSERT_EQ(messages.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(messages[i].nMessage, expected[i].nMessage) << i;
        EXPECT_EQ(messages[i].wParam, expected[i].wParam) << i;
        EXPECT_EQ(messages[i].lParam, expected[i].lParam) << i;
    }
    job.reset();
    const std::string listing = Listing();
    EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n'), 128);
}

struct SpanCase {
    const char* name;
    size_t nImage;
    uint32_t nStart;
    uint32_t nEnd;
    int nLines; // code lines the listing holds
};

// Lets GoogleTest print a failing case by its name instead of its raw bytes.
void PrintTo(const SpanCase& c, std::ostream* os)
{
    *os << c.name;
}

class JobSpanTest : public JobTest, public testing::WithParamInterface<SpanCase> {};

TEST_P(JobSpanTest, BothPassesCoverTheClampedSpan)
{
    const SpanCase& c = GetParam();
    auto job = MakeJob(std::string(c.nImage, '\0'), c.nStart, c.nEnd);
    const std::vector<JobMessage> messages = RunBothPasses(*job, m_queue, c.nStart, c.nEnd);
    int nEnds = 0;
    // A position past the end marks the end of a pass. It is measured against the job's own
    // clamped end, since no 32-bit position exceeds a requested FFFFFFFF; the job must therefore
    // still exist here.
    for (const JobMessage& m : messages)
        nEnds += m.nMessage == WM_JOB_PROGRESS && m.wParam > job->m_nEnd;
    EXPECT_EQ(nEnds, 2);
    job.reset();
    const std::string listing = Listing();
    EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n'), c.nLines);
}

// EndAtMaximum lists (0x40 - 8) / 4 = 14 words. UnalignedTail has 16 whole words and two bytes
// left over, which make a 17th line. Spans that hold nothing list nothing but must still end both
// passes.
INSTANTIATE_TEST_SUITE_P(
    Spans, JobSpanTest,
    testing::Values(SpanCase{"EndBeyondImage", 0x40, 0, 0x1000, 16}, SpanCase{"EndEqualsLength", 0x40, 0, 0x40, 16},
                    SpanCase{"EndAtMaximum", 0x40, 8, 0xFFFFFFFF, 14}, SpanCase{"UnalignedTail", 0x42, 0, 0x41, 17},
                    SpanCase{"StartBeyondImage", 0x40, 0x80, 0x100, 0}, SpanCase{"EmptyImage", 0, 0, 0xFFFFFFFF, 0}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// Pass 2 of a large span without regions is listed by several threads at once,
// each writing its parts at their place. Cut into parts of every size, the
// listing and every notification must come out exactly as one thread makes
// them: with names, with unaligned and clamped spans, in both byte orders,
// and when pass 1 saw only part of the span, so that pass 2 must add labels,
// which only one thread alone may do.

class ParallelListingTest : public JobTest, public testing::WithParamInterface<ParallelCase> {
protected:
    // The listing and notifications of the case's run, parts listed by two
    // threads when bParallel.
    std::pair<std::string, std::vector<JobMessage>> Run(const ParallelCase& c, const std::string& image, bool bParallel)
    {
        // A least count of 1 lets even these small images be split between threads; the maximum
        // keeps the run on one thread.
        CDisassemblyJob::s_nParallelLeastItems = bParallel ? 1 : UINT64_MAX;
        CDisassemblyJob::s_nPartItems = c.nPartItems;
        SetByteOrder(c.bLittleEndian);
        auto job = MakeJob(image, c.nStart, c.nPassOneEnd, 0x80010000);
        if (c.bNames) {
            for (uint32_t a = 0x80010000; a < 0x80010000 + image.size(); a += 0x1F4)
                g_pLabels->SetName(a & ~3u, "N" + std::to_string(a));
        }
        std::vector<JobMessage> messages;
        RunOnePass(*job, m_queue, 1, messages);
        // Pass 1 ran only to nPassOneEnd. Widening the span here makes pass 2 meet words, and so
        // targets, that pass 1 did not note.
        job->ResetSpan(c.nStart, c.nEnd);
        RunOnePass(*job, m_queue, 2, messages);
        EXPECT_FALSE(job->WriteFailed());
        job.reset();
        return {Listing(), messages};
    }

    CPartSettingsKeeper m_settings;
};

TEST_P(ParallelListingTest, ThreadsListExactlyAsOneDoes)
{
    const ParallelCase& c = GetParam();
    // Random words: branches and jumps everywhere, most of them into the
    // image, and calls to eight functions.
    const std::string image = RandomCodeImage(0xC002, 7, c.bLittleEndian);
    const auto [expected, expectedMessages] = Run(c, image, false);
    ASSERT_GT(expected.size(), 0x3000u * 20);
    // At every cap, above the machine's cores too (the pool starts that many).
    CThreadLimitKeeper keeper;
    for (const unsigned nThreads : {2u, 5u}) {
        SCOPED_TRACE(std::to_string(nThreads) + " threads");
        scheduler::SetThreadLimit(nThreads);
        const auto [listing, messages] = Run(c, image, true);
        ASSERT_EQ(listing.size(), expected.size());
        EXPECT_TRUE(listing == expected);
        ExpectSameMessages(messages, expectedMessages);
    }
}

// 0xC001 is the last byte of the image, which leaves half a word at the tail. OnePart's 1 << 20
// items exceed the image's roughly 0x3000 words, so a single part holds everything.
INSTANTIATE_TEST_SUITE_P(Parts, ParallelListingTest,
                         testing::Values(ParallelCase{"OneItemParts", 0, 0xFFFFFFFF, 0xFFFFFFFF, false, false, 1},
                                         ParallelCase{"OddParts", 0, 0xC001, 0xC001, false, false, 7},
                                         ParallelCase{"LargeParts", 0, 0xC001, 0xC001, true, false, 1000},
                                         ParallelCase{"OnePart", 0, 0xC001, 0xC001, false, false, 1 << 20},
                                         ParallelCase{"Named", 0, 0xC001, 0xC001, true, true, 64},
                                         ParallelCase{"UnalignedStart", 2, 0x8003, 0x8003, false, false, 33},
                                         ParallelCase{"PassOneSawHalf", 0, 0xC001, 0x6000, false, false, 100},
                                         ParallelCase{"PassOneSawHalfNamed", 0, 0xC001, 0x6000, true, true, 100}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// A write that fails in either thread is reported as the steps report one,
// and the pass still ends with its one end notification.
TEST_F(ParallelListingTest, AFailedWriteIsReportedAndThePassEnds)
{
    // 0x40000 bytes are 0x10000 words, or 4096 parts of 16, so there is plenty left to list when a
    // write fails.
    CDisassemblyJob::s_nParallelLeastItems = 1;
    CDisassemblyJob::s_nPartItems = 16;
    auto job = MakeJob(std::string(0x40000, '\0'), 0, 0x3FFFF);
    // The pass ends at the failure, with a failure the front end reports.
    ExpectFailedWriteReported(*job, m_queue, 0, 0x3FFFF, 0x10000);
}

TEST_F(JobTest, JobWithoutPathsReadsNothingAndStillEndsItsPasses)
{
    CDisassemblyJob job("", 0, 0x100, 0, "", "", &m_queue);
    const std::vector<JobMessage> messages = RunBothPasses(job, m_queue, 0, 0x100);
    // With no image there is no progress or line count to post, only one end for each pass.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_GT(messages[0].wParam, job.m_nEnd);
}

TEST_F(JobTest, LastWordReadsZeroedSpareBytes)
{
    // The missing fourth byte reads as 00, so the word is 27BDFF00 and its immediate FF00 prints
    // as -0x100.
    auto job = MakeJob(std::string("\x27\xBD\xFF", 3), 0, 2);
    RunBothPasses(*job, m_queue, 0, 2);
    job.reset();
    EXPECT_EQ(Listing(), "00000000 27BDFF00   addiu   $sp,$sp,-0x100\r\n");
}

TEST_F(JobTest, MissingImageLeavesAnExistingListingUntouched)
{
    WriteFile(m_listing, "previous listing");
    try {
        // The image has to be opened before the listing is created, or this failure would wipe the
        // earlier listing. A constructor that throws must also leave no label table in g_pLabels.
        CDisassemblyJob job(m_dir.File("absent.bin"), 0, 0x10, 0, m_listing, "", &m_queue);
        FAIL() << "no file error";
    } catch (const CFileError& e) {
        EXPECT_EQ(e.FileName(), m_dir.File("absent.bin"));
        EXPECT_FALSE(e.Cause().empty());
    }
    EXPECT_EQ(Listing(), "previous listing");
    EXPECT_EQ(g_pLabels, nullptr);
}

TEST_F(JobTest, UncreatableListingIsAFileErrorNamingIt)
{
    // The image exists, so the error can only come from the listing's absent folder.
    WriteFile(m_image, std::string(16, '\0'));
    const std::string strListing = m_dir.File("no/such/folder/out.asm");
    try {
        CDisassemblyJob job(m_image, 0, 0xF, 0, strListing, "", &m_queue);
        FAIL() << "no file error";
    } catch (const CFileError& e) {
        EXPECT_EQ(e.FileName(), strListing);
    }
}

TEST_F(JobTest, DestroyedDuringPassOneLeavesAnEmptyListing)
{
    auto job = MakeJob(std::string(1 << 22, '\0'), 0, (1 << 22) - 1);
    // Pass 2 starts only when a front end handles the progress messages. None are read here, so
    // the listing stays empty even if pass 1 finishes before the job is destroyed.
    job->StartPass(1);
    job.reset();
    EXPECT_EQ(Listing(), "");
}

TEST_F(JobTest, DestroyedDuringPassTwoKeepsWholeLinesWrittenSoFar)
{
    constexpr uint32_t kSize = 1 << 22;
    auto job = MakeJob(std::string(kSize, '\0'), 0, kSize - 1);
    job->StartPass(1);
    // Plays the front end: progress messages go to HandleJobProgress until it starts pass 2, and
    // other messages are dropped. The job is then destroyed at once.
    for (;;) {
        const JobMessage msg = m_queue.GetMessage();
        if (msg.nMessage == WM_JOB_PROGRESS &&
            HandleJobProgress(*job, msg.wParam, msg.lParam, 0, kSize - 1) == ProgressAction::Pass2Started)
            break;
    }
    job.reset();
    const std::string listing = Listing();
    const std::string line = "00000000 00000000   nop\r\n";
    // The whole listing would be 1 << 20 lines of 25 characters. Strictly less shows that
    // destruction stopped the pass instead of waiting for it.
    ASSERT_LT(listing.size(), (kSize / 4) * line.size());
    // Every line of a zero image has the same length, so a remainder would mean a line cut in the
    // middle. An empty listing is allowed, as the job may go before anything is written.
    ASSERT_EQ(listing.size() % line.size(), 0u);
    if (!listing.empty()) {
        EXPECT_EQ(listing.substr(0, line.size()), line);
    }
}

TEST(HandOver, ProgressPercentOfTheSpan)
{
    // The arguments are position, start and end. 0x100 of 0x1FF is 50.1 percent and is given as
    // 50; the last position gives a full 100.
    EXPECT_EQ(ProgressPercent(0x100, 0, 0x1FF), 50u);
    EXPECT_EQ(ProgressPercent(0x1FF, 0, 0x1FF), 100u);
    EXPECT_EQ(ProgressPercent(5, 5, 5), 0u); // no division by zero
}

// Two runs of opposite byte orders and different bases, listed at once on
// two threads, each read their own words: the code lines take the order and
// the base from the run, not from what the front end set last (here an order
// neither run has).
TEST(RunViewThreads, TwoRunsOfOppositeByteOrdersListTheirOwnWords)
{
    const std::vector<uint32_t> words = {0x27BDFFE8, 0x0C004010, 0x1000FFFB, 0x8FBF0010, 0x03E00008,
                                         0x00000000, 0x3C028001, 0x04110003, 0x4A180001, 0x12345678};
    std::string big = WordsBigEndian(words);
    std::string little = big;
    for (size_t i = 0; i < little.size(); i += 4)
        std::swap(little[i], little[i + 3]), std::swap(little[i + 1], little[i + 2]);
    struct Run {
        const std::string& bytes;
        mips::ByteOrder order;
        uint32_t nBase;
        bool bRight = true;
    } runs[] = {{big, mips::ByteOrder::Big(), 0x80010000}, {little, mips::ByteOrder::Little(), 0x00400000}};
    const DecoderTables saved = g_decoderTables;
    const int8_t kNeither[4] = {1, 0, 3, 2};
    std::memcpy(g_decoderTables.byteOrder, kNeither, 4);
    auto list = [&words](Run& run) {
        const mips::RunView view{reinterpret_cast<const uint8_t*>(run.bytes.data()),
                                 static_cast<uint32_t>(run.bytes.size()),
                                 run.nBase,
                                 0,
                                 static_cast<uint32_t>(run.bytes.size() - 1),
                                 run.order};
        CLabelCursor labels;
        for (int round = 0; round < 200; ++round) {
            for (uint32_t i = 0; i < words.size(); ++i) {
                char expected[32] = "";
                uint32_t nTarget = 0;
                DecodeWord(words[i], run.nBase + 4 * i, expected, nTarget);
                char line[code_item::kCodeRoom] = {};
                const char* pszName = nullptr;
                const size_t nLength = code_item::FormatCode(view, 4 * i, labels, line, pszName);
                char digits[9];
                std::snprintf(digits, sizeof digits, "%08X", words[i]);
                run.bRight = run.bRight && std::string_view(line, 8) == digits &&
                             std::string_view(line + code_item::kTextAt, nLength - code_item::kTextAt) == expected;
            }
        }
    };
    std::thread other(list, std::ref(runs[1]));
    list(runs[0]);
    other.join();
    g_decoderTables = saved;
    EXPECT_TRUE(runs[0].bRight) << "big-endian run";
    EXPECT_TRUE(runs[1].bRight) << "little-endian run";
    // One after the other on one thread, as two jobs of one process would.
    runs[0].bRight = runs[1].bRight = true;
    list(runs[1]);
    list(runs[0]);
    EXPECT_TRUE(runs[0].bRight && runs[1].bRight);
}

} // namespace
