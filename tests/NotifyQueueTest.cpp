// The notification queue wakes its reader in batches: nothing may be lost, reordered or left waiting.
#include "platform/NotifyQueue.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// Counts around the wake-up batch: a lone message, a tail below a batch, one
// batch exactly, batches and a tail; the last message always arrives.
TEST(NotifyQueueTest, EveryMessageArrivesInOrderWhateverTheCount)
{
    for (uint32_t count : {1u, 255u, 256u, 257u, 10000u}) {
        CNotifyQueue queue;
        std::thread writer([&] {
            for (uint32_t i = 0; i < count; ++i)
                queue.PostMessage(WM_JOB_PROGRESS, i, 1);
        });
        for (uint32_t i = 0; i < count; ++i) {
            const JobMessage msg = queue.GetMessage();
            ASSERT_EQ(msg.wParam, i) << "of " << count;
        }
        writer.join();
        JobMessage extra{};
        EXPECT_FALSE(queue.PeekMessage(extra));
    }
}

// The reader takes waiting messages in bulk: Peek and Get, mixed and with
// messages posted between them, must still see one order with no gaps.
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
