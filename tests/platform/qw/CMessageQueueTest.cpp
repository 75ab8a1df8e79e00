#include "CMessageQueue.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

namespace
{
TEST(CMessageQueueTest, KeepsOrderAcrossTheRingsWrap)
{
    QW::CMessageQueue<int> queue(3);
    EXPECT_EQ(queue.Capacity(), 3u);
    int value = 0;
    for (int round = 0; round < 3; ++round)
    {
        ASSERT_TRUE(queue.Put(round * 10 + 1, 0));
        ASSERT_TRUE(queue.Put(round * 10 + 2, 0));
        EXPECT_EQ(queue.Count(), 2u);
        ASSERT_TRUE(queue.Get(value, 0));
        EXPECT_EQ(value, round * 10 + 1);
        ASSERT_TRUE(queue.Get(value, 0));
        EXPECT_EQ(value, round * 10 + 2);
    }
    EXPECT_EQ(queue.Count(), 0u);
}

TEST(CMessageQueueTest, FullPutAndEmptyGetFailAfterTheirTimeOutAndChangeNothing)
{
    QW::Clock::CManualScope manual;
    QW::CMessageQueue<std::string> queue(1);
    ASSERT_TRUE(queue.Put("first"));
    EXPECT_FALSE(queue.Put("lost", 0));

    bool putResult = true;
    std::thread putter([&] { putResult = queue.Put("late", 400); });
    ASSERT_TRUE(QW::Clock::WaitForTimedWaiters(1));
    QW::Clock::AdvanceMs(400);
    putter.join();
    EXPECT_FALSE(putResult);
    EXPECT_EQ(queue.Count(), 1u);

    std::string value;
    ASSERT_TRUE(queue.Get(value, 5));
    EXPECT_EQ(value, "first");

    bool getResult = true;
    std::thread getter([&] { getResult = queue.Get(value, 5); });
    ASSERT_TRUE(QW::Clock::WaitForTimedWaiters(1));
    QW::Clock::AdvanceMs(5);
    getter.join();
    EXPECT_FALSE(getResult);
    EXPECT_EQ(value, "first");
}

TEST(CMessageQueueTest, WaitingPutAndGetAreReleasedByTheOtherSide)
{
    QW::CMessageQueue<int> queue(1);
    ASSERT_TRUE(queue.Put(1));
    std::thread putter([&] { EXPECT_TRUE(queue.Put(2)); });  // waits for the slot
    int value = 0;
    ASSERT_TRUE(queue.Get(value));
    EXPECT_EQ(value, 1);
    ASSERT_TRUE(queue.Get(value));  // waits for the putter if it has not come yet
    EXPECT_EQ(value, 2);
    putter.join();

    std::thread getter([&] {
        int got = 0;
        EXPECT_TRUE(queue.Get(got, -1));
        EXPECT_EQ(got, 3);
    });
    ASSERT_TRUE(queue.Put(3, 10));
    getter.join();
}

TEST(CMessageQueueTest, ClearDropsEverythingAndFreesTheSlots)
{
    QW::CMessageQueue<std::shared_ptr<int>> queue(2);
    auto item = std::make_shared<int>(7);
    ASSERT_TRUE(queue.Put(item, 0));
    ASSERT_TRUE(queue.Put(item, 0));
    EXPECT_EQ(item.use_count(), 3);
    queue.Clear();
    EXPECT_EQ(queue.Count(), 0u);
    EXPECT_EQ(item.use_count(), 1);  // nothing kept in a slot
    EXPECT_TRUE(queue.Put(item, 0));
    EXPECT_TRUE(queue.Put(item, 0));
    EXPECT_FALSE(queue.Put(item, 0));
}
}  // namespace
