#include "CSemaphore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
TEST(CSemaphoreTest, CountsSignalsAndTryWaitNeverBlocks)
{
    QW::CSemaphore semaphore(2);
    EXPECT_TRUE(semaphore.TryWait());
    EXPECT_TRUE(semaphore.Wait(0));
    EXPECT_FALSE(semaphore.TryWait());
    EXPECT_FALSE(semaphore.Wait(0));
    semaphore.Signal();
    semaphore.Post();
    EXPECT_EQ(semaphore.GetCount(), 2u);
    EXPECT_TRUE(semaphore.Wait());
    EXPECT_TRUE(semaphore.Wait());
}

TEST(CSemaphoreTest, TimedWaitTimesOutExactlyAtItsDeadlineOnTheManualClock)
{
    QW::Clock::CManualScope manual;
    QW::CSemaphore semaphore(0);
    std::atomic<bool> done{false};
    bool result = true;
    std::thread waiter([&] {
        result = semaphore.Wait(100);
        done = true;
    });
    ASSERT_TRUE(QW::Clock::WaitForTimedWaiters(1));
    QW::Clock::AdvanceMs(99);
    EXPECT_FALSE(done.load());
    QW::Clock::AdvanceMs(1);
    waiter.join();
    EXPECT_FALSE(result);
    EXPECT_EQ(semaphore.GetCount(), 0u);
}

TEST(CSemaphoreTest, TimedWaitReturnsTrueWhenSignalledBeforeTheDeadline)
{
    QW::Clock::CManualScope manual;
    QW::CSemaphore semaphore(0);
    bool result = false;
    std::thread waiter([&] { result = semaphore.Wait(100); });
    ASSERT_TRUE(QW::Clock::WaitForTimedWaiters(1));
    QW::Clock::AdvanceMs(50);
    semaphore.Signal();
    waiter.join();
    EXPECT_TRUE(result);
    EXPECT_EQ(semaphore.GetCount(), 0u);  // the wait took the signal
}

TEST(CSemaphoreTest, EachSignalReleasesOneOfManyWaiters)
{
    QW::CSemaphore semaphore(0);
    std::atomic<int> released{0};
    std::thread a([&] { released += semaphore.Wait() ? 1 : 0; });
    std::thread b([&] { released += semaphore.Wait() ? 1 : 0; });
    semaphore.Signal();
    semaphore.Signal();
    a.join();
    b.join();
    EXPECT_EQ(released.load(), 2);
    EXPECT_EQ(semaphore.GetCount(), 0u);
}

TEST(CSemaphoreTest, AWaiterMayDestroyTheSemaphoreAsSoonAsItsWaitReturns)
{
    // The waiter sees the count before the signal's call is over, takes it and ends the semaphore
    // at once; the signalling thread must be done with it by then (ThreadSanitizer tells).
    for (int round = 0; round < 200; ++round)
    {
        auto* semaphore = new QW::CSemaphore(0);
        std::thread signaller([semaphore] { semaphore->Signal(); });
        while (semaphore->GetCount() == 0)
        {
            std::this_thread::yield();
        }
        EXPECT_TRUE(semaphore->Wait());
        delete semaphore;
        signaller.join();
    }
}
}  // namespace
