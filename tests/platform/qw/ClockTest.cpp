/*
 * Checks a clock that a scope object can switch to manual, after which time stands still until it
 * is advanced and the tick counters in QW::Time follow it. The threaded tests share one order:
 * start a sleeper, wait until the clock counts it as a timed waiter, advance, then join. Advancing
 * before the waiter is counted could let it compute its deadline from the later time, and the join
 * would hang. The last test runs on the system clock instead.
 */
#include "Clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "Time.h"

namespace
{
TEST(ClockTest, ManualClockMovesEveryTickCounterAndNothingElse)
{
    QW::Clock::CManualScope manual(5'000'000'000ull);
    EXPECT_EQ(QW::Time::GetTicks1K(), 5000u);
    EXPECT_EQ(QW::Time::GetTicks1M(), 5'000'000u);
    EXPECT_EQ(QW::Time::GetTicks1G(), 5'000'000'000ull);
    // 5'000'000'000 ns are 5'000'000 us, and 27 ticks per microsecond make 135'000'000.
    EXPECT_EQ(QW::Time::GetTicks27M(), 135'000'000u);
    EXPECT_EQ(QW::Time::GetTicks1K(), 5000u);  // stands still until advanced

    QW::Clock::AdvanceMs(15000);
    EXPECT_EQ(QW::Time::GetTicks1K(), 20000u);
    QW::Clock::AdvanceUs(1);
    EXPECT_EQ(QW::Time::GetTicks1G(), 20'000'001'000ull);
    // One microsecond more than 20 s is 20'000'001 us, times 27.
    EXPECT_EQ(QW::Time::GetTicks27M(), 540'000'027u);
}

TEST(ClockTest, TwentySevenMegahertzTicksDoNotWrapAfterYearsOfUptime)
{
    // About 9.46e17 ns. Multiplying that by 27 before dividing would give about 2.55e19, beyond
    // the 1.84e19 a uint64_t holds, so the division by 1000 has to come first.
    const uint64_t thirtyYearsNs = 30ull * 365 * 24 * 3600 * 1'000'000'000ull;
    QW::Clock::CManualScope manual(thirtyYearsNs);
    EXPECT_EQ(QW::Time::GetTicks27M(), thirtyYearsNs / 1000u * 27u);
}

TEST(ClockTest, ManualClockStartsWhereTheRealOneStandsAndGoesBack)
{
    const uint64_t before = QW::Clock::NowNs();
    {
        QW::Clock::CManualScope manual;
        EXPECT_TRUE(QW::Clock::IsManual());
        EXPECT_GE(QW::Clock::NowNs(), before);
    }
    EXPECT_FALSE(QW::Clock::IsManual());
    QW::Clock::AdvanceMs(1000);  // no effect on the system clock
    // Had the advance moved the system clock, it would stand at least 1000 ms past the first
    // reading; the 500 ms bound tells the two apart and leaves room for a slow run.
    EXPECT_LT(QW::Clock::NowNs(), before + 500'000'000ull);
}

TEST(ClockTest, AdvanceWakesOnlySleepersWhoseDeadlinePassed)
{
    QW::Clock::CManualScope manual;
    std::atomic<int> woken{0};
    std::thread shortSleeper([&] {
        QW::Clock::SleepMs(100);
        woken |= 1;
    });
    std::thread longSleeper([&] {
        QW::Clock::SleepMs(300);
        woken |= 2;
    });
    // Both deadlines must be fixed at the starting time, or the steps of 99, 1 and 200 ms below
    // would not meet them.
    ASSERT_TRUE(QW::Clock::WaitForTimedWaiters(2));
    // Only the long sleep ends at or after 300 ms from now.
    EXPECT_TRUE(QW::Clock::WaitForTimedWaitersUntil(1, QW::Clock::AfterMs(300)));
    EXPECT_FALSE(QW::Clock::WaitForTimedWaitersUntil(2, QW::Clock::AfterMs(300), 50));

    QW::Clock::AdvanceMs(99);
    EXPECT_EQ(woken.load(), 0);
    QW::Clock::AdvanceMs(1);
    // Joining first makes sure the sleeper has set its bit before it is read.
    shortSleeper.join();
    EXPECT_EQ(woken.load(), 1);
    ASSERT_TRUE(QW::Clock::WaitForTimedWaiters(1));
    EXPECT_EQ(QW::Clock::TimedWaiterCount(), 1u);

    // 99 + 1 + 200 ms reach the 300 ms deadline exactly, which is enough to wake.
    QW::Clock::AdvanceMs(200);
    longSleeper.join();
    EXPECT_EQ(woken.load(), 3);
    EXPECT_EQ(QW::Clock::TimedWaiterCount(), 0u);
}

TEST(ClockTest, ConditionWaitEndsOnNotifyBeforeItsDeadlineOrOnTheDeadline)
{
    QW::Clock::CManualScope manual;
    std::mutex mutex;
    QW::Clock::CCondition condition;
    bool ready = false;
    bool outcome = false;
    std::thread waiter([&] {
        std::unique_lock<std::mutex> lock(mutex);
        outcome = condition.WaitForMs(lock, 1000, [&] { return ready; });
    });
    ASSERT_TRUE(QW::Clock::WaitForTimedWaiters(1));
    {
        // The flag changes under the mutex the waiter tests it with, so the change cannot fall
        // between its test and its wait.
        std::lock_guard<std::mutex> lock(mutex);
        ready = true;
    }
    condition.NotifyAll();
    waiter.join();
    EXPECT_TRUE(outcome);

    // No lock is needed here: the first thread has been joined and the second has not started.
    ready = false;
    std::thread timedOut([&] {
        std::unique_lock<std::mutex> lock(mutex);
        outcome = condition.WaitForMs(lock, 1000, [&] { return ready; });
    });
    ASSERT_TRUE(QW::Clock::WaitForTimedWaiters(1));
    QW::Clock::AdvanceMs(1000);
    timedOut.join();
    EXPECT_FALSE(outcome);
}

TEST(ClockTest, RealClockWaitsEndAtTheirDeadline)
{
    ASSERT_FALSE(QW::Clock::IsManual());
    const uint64_t start = QW::Clock::NowNs();
    QW::Clock::SleepMs(2);
    EXPECT_GE(QW::Clock::NowNs(), start + 2'000'000u);

    std::mutex mutex;
    QW::Clock::CCondition condition;
    std::unique_lock<std::mutex> lock(mutex);
    EXPECT_FALSE(condition.WaitForMs(lock, 1, [] { return false; }));

    // A deadline too far to add up stays at the end of time and still waits.
    EXPECT_EQ(QW::Clock::AfterMs(UINT64_MAX), UINT64_MAX);
    bool flag = false;
    std::thread notifier([&] {
        std::lock_guard<std::mutex> guard(mutex);
        flag = true;
        condition.NotifyAll();
    });
    // The lock has been held since before the notifier started, so the flag can only be set once
    // this wait releases the mutex.
    EXPECT_TRUE(condition.WaitUntil(lock, UINT64_MAX, [&] { return flag; }));
    lock.unlock();
    notifier.join();
}
}  // namespace
