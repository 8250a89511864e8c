// The notification queue between the worker and its reader: nothing may be lost, reordered, left waiting or leaked.
#include "platform/NotifyQueue.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

constexpr uint32_t kChunk = CNotifyQueue::kChunkSize;

// Every field is checked, so a slot read before its message was published
// (or from a chunk already reused) shows as a mismatch, not only as a gap.
void Post(CNotifyQueue& queue, uint32_t i)
{
    queue.PostMessage(i % 2 == 0 ? WM_JOB_PROGRESS : WM_JOB_LINES, i, -static_cast<intptr_t>(i));
}

::testing::AssertionResult IsMessage(const JobMessage& msg, uint32_t i)
{
    if (msg.nMessage == (i % 2 == 0 ? WM_JOB_PROGRESS : WM_JOB_LINES) && msg.wParam == i &&
        msg.lParam == -static_cast<intptr_t>(i))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "expected message " << i << ", got " << msg.nMessage << " " << msg.wParam
                                         << " " << msg.lParam;
}

// A poster thread against a reader thread, the reader blocking in GetMessage
// or polling with PeekMessage: counts around a chunk's edge and a run over
// many chunks, where the reader keeps handing chunks back for reuse while
// the poster fills the next.
TEST(NotifyQueueTest, EveryMessageArrivesInOrderAcrossChunks)
{
    const uint32_t counts[] = {1, kChunk - 1, kChunk, kChunk + 1, 2 * kChunk, 100 * kChunk + 7};
    for (const bool bPeek : {false, true}) {
        for (const uint32_t count : counts) {
            CNotifyQueue queue;
            std::thread poster([&] {
                for (uint32_t i = 0; i < count; ++i)
                    Post(queue, i);
            });
            for (uint32_t i = 0; i < count; ++i) {
                JobMessage msg{};
                if (bPeek) {
                    while (!queue.PeekMessage(msg))
                        std::this_thread::yield();
                } else {
                    msg = queue.GetMessage();
                }
                ASSERT_TRUE(IsMessage(msg, i)) << "of " << count << (bPeek ? " by peeking" : " by getting");
            }
            poster.join();
            JobMessage extra{};
            EXPECT_FALSE(queue.PeekMessage(extra));
        }
    }
}

// The reader catches up with the poster at every kind of place: inside a
// chunk, exactly at a full chunk's end (the next one not linked yet), and
// after crossing several. Each time it must report nothing waiting, then
// find the very next message posted.
TEST(NotifyQueueTest, ACaughtUpReaderFindsTheNextMessage)
{
    CNotifyQueue queue;
    JobMessage msg{};
    EXPECT_FALSE(queue.PeekMessage(msg));
    uint32_t posted = 0;
    uint32_t taken = 0;
    for (const uint32_t batch : {1u, kChunk - 1, kChunk, 1u, kChunk + 1, 3 * kChunk, kChunk - 2, 1u}) {
        for (uint32_t i = 0; i < batch; ++i)
            Post(queue, posted++);
        ASSERT_TRUE(IsMessage(queue.GetMessage(), taken++));
        while (queue.PeekMessage(msg))
            ASSERT_TRUE(IsMessage(msg, taken++));
        EXPECT_EQ(taken, posted) << "after a batch of " << batch;
        EXPECT_FALSE(queue.PeekMessage(msg));
    }
}

// A queue dropped with messages still in it (a run cut short) frees every
// chunk, the spare one too, and none twice: the asan preset checks this.
TEST(NotifyQueueTest, DestroyingWithMessagesWaitingFreesEverything)
{
    struct Case {
        uint32_t nPosted;
        uint32_t nTaken;
    };
    const Case cases[] = {
        {0, 0},                       // only the first chunk
        {5, 2},                       // part of one chunk
        {3 * kChunk + 5, 0},          // a chain, nothing read
        {3 * kChunk + 5, kChunk + 1}, // a chunk read and handed back as the spare
        {2 * kChunk, 2 * kChunk},     // all read, the reader at a full chunk's end
        {4 * kChunk, 2 * kChunk + 3}, // spares reused, the rest of the chain waiting
    };
    for (const Case& c : cases) {
        CNotifyQueue queue;
        uint32_t i = 0;
        for (; i < c.nPosted && i < c.nTaken; ++i) {
            Post(queue, i);
            ASSERT_TRUE(IsMessage(queue.GetMessage(), i));
        }
        for (; i < c.nPosted; ++i)
            Post(queue, i);
    }
}

// Peek and Get, mixed and with messages posted between them, see one order
// with no gaps.
TEST(NotifyQueueTest, PeekAndGetShareOneOrder)
{
    CNotifyQueue queue;
    uint32_t posted = 0;
    uint32_t expected = 0;
    auto post = [&](int n) {
        for (int i = 0; i < n; ++i)
            queue.PostMessage(WM_JOB_LINES, posted++, 0);
    };
    post(3);
    EXPECT_EQ(queue.GetMessage().wParam, expected++);
    post(2);
    JobMessage msg{};
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(queue.PeekMessage(msg));
        EXPECT_EQ(msg.wParam, expected++);
    }
    post(1);
    EXPECT_EQ(queue.GetMessage().wParam, expected++);
    ASSERT_TRUE(queue.PeekMessage(msg));
    EXPECT_EQ(msg.wParam, expected++);
    EXPECT_FALSE(queue.PeekMessage(msg));
    EXPECT_EQ(expected, posted);
}

} // namespace
