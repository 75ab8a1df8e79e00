#include "CSchedule.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "CThread.h"

namespace
{
QW::CFunctor<void()> Fn(std::function<void()> fn)
{
    return QW::CFunctor<void()>::FromCallable(std::move(fn));
}

// A schedule on the manual clock, processed by the test's own thread.
class CScheduleTest : public ::testing::Test
{
protected:
    QW::Clock::CManualScope m_Manual{1'000'000'000ull};
    QW::CSchedule m_Schedule;
    std::vector<std::string> m_Ran;

    QW::CFunctor<void()> Record(const std::string& name)
    {
        return Fn([this, name] { m_Ran.push_back(name); });
    }
    // Moves the clock and runs what came due, as the processing thread would.
    void AdvanceAndProcess(uint64_t ms)
    {
        QW::Clock::AdvanceMs(ms);
        ASSERT_TRUE(m_Schedule.ProcessSchedule());
    }
};

TEST_F(CScheduleTest, FifteenSecondsOfDueEventsRunAtOnceInTimeOrderTiesInOrderAdded)
{
    m_Schedule.AddEvent(Record("15000"), 15000, false);
    m_Schedule.AddEvent(Record("100a"), 100, false);
    QW::CSchedule::CEvent periodic = m_Schedule.AddEvent(Record("every2000"), 2000, true);
    m_Schedule.AddEvent(Record("5000"), 5000, false);
    m_Schedule.AddEvent(Record("100b"), 100, false);
    m_Schedule.AddEvent(Record("0"), 0, false);
    QW::CSchedule::CEvent later = m_Schedule.AddEvent(Record("15001"), 15001, false);

    AdvanceAndProcess(15000);
    EXPECT_EQ(m_Ran, (std::vector<std::string>{"0", "100a", "100b", "every2000", "5000", "15000"}));
    EXPECT_TRUE(later.IsPending());
    EXPECT_TRUE(periodic.IsPending());

    // Seven periods late: one run, then the period counts from now.
    m_Ran.clear();
    AdvanceAndProcess(1);
    EXPECT_EQ(m_Ran, (std::vector<std::string>{"15001"}));
    EXPECT_FALSE(later.IsPending());
    m_Ran.clear();
    AdvanceAndProcess(1999);
    EXPECT_EQ(m_Ran, (std::vector<std::string>{"every2000"}));
}

TEST_F(CScheduleTest, RepeatingEventKeepsItsCadenceWhenRunLessThanAPeriodLate)
{
    m_Schedule.AddEvent(Record("every1000"), 1000, true);
    AdvanceAndProcess(1400);  // due at 1000, runs at 1400
    AdvanceAndProcess(600);   // next due at 2000, not 2400
    AdvanceAndProcess(1000);
    EXPECT_EQ(m_Ran.size(), 3u);
}

TEST_F(CScheduleTest, CancelledRepeatingEventNeverRunsAgainAndCancelIsHarmlessLater)
{
    QW::CSchedule::CEvent periodic = m_Schedule.AddEvent(Record("periodic"), 100, true);
    AdvanceAndProcess(100);
    QW::CSchedule::CEvent copy = periodic;
    copy.Cancel();
    EXPECT_FALSE(periodic.IsPending());
    m_Schedule.AddEvent(Record("sentinel"), 1000, false);  // lets ProcessSchedule return
    AdvanceAndProcess(1000);
    EXPECT_EQ(m_Ran, (std::vector<std::string>{"periodic", "sentinel"}));
    periodic.Cancel();
    QW::CSchedule::CEvent empty;
    empty.Cancel();
    EXPECT_FALSE(empty.IsPending());
}

TEST_F(CScheduleTest, OneShotCancelledBeforeItsTimeNeverRunsAndOneThatRanIgnoresCancel)
{
    QW::CSchedule::CEvent cancelled = m_Schedule.AddEvent(Record("cancelled"), 50, false);
    QW::CSchedule::CEvent ran = m_Schedule.AddEvent(Record("ran"), 50, false);
    EXPECT_TRUE(cancelled.IsPending());
    cancelled.Cancel();
    EXPECT_FALSE(cancelled.IsPending());
    AdvanceAndProcess(50);
    EXPECT_FALSE(ran.IsPending());
    ran.Cancel();
    EXPECT_EQ(m_Ran, (std::vector<std::string>{"ran"}));
}

TEST_F(CScheduleTest, DroppingOrOverwritingAHandleNeverCancels)
{
    m_Schedule.AddEvent(Record("posted"), 0, false);
    QW::CSchedule::CEvent held = m_Schedule.AddEvent(Record("first"), 10, false);
    held = m_Schedule.AddEvent(Record("second"), 10, false);
    AdvanceAndProcess(10);
    EXPECT_EQ(m_Ran, (std::vector<std::string>{"posted", "first", "second"}));
}

TEST_F(CScheduleTest, EventCancelsItselfFromInsideAndMayAddEvents)
{
    auto self = std::make_shared<QW::CSchedule::CEvent>();
    int runs = 0;
    *self = m_Schedule.AddEvent(Fn([&, self] {
                                    ++runs;
                                    self->Cancel();  // never waits for its own run
                                    m_Schedule.AddEvent(Record("added"), 0, false);
                                    m_Schedule.Flush();  // returns at once on the processing thread
                                }),
                                200, true);
    AdvanceAndProcess(200);
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(self->IsPending());
    AdvanceAndProcess(200);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(m_Ran, (std::vector<std::string>{"added"}));
    *self = QW::CSchedule::CEvent();  // breaks the handle's cycle through its own functor
}

TEST_F(CScheduleTest, AnExceptionLeavingAnEventIsCaughtAndTheScheduleGoesOn)
{
    m_Schedule.AddEvent(Fn([] { throw std::runtime_error("bad"); }), 10, false);
    m_Schedule.AddEvent(Fn([]() { throw 42; }), 10, false);
    m_Schedule.AddEvent(Record("after"), 10, false);
    AdvanceAndProcess(10);
    EXPECT_EQ(m_Ran, (std::vector<std::string>{"after"}));
}

TEST_F(CScheduleTest, DestructionReleasesPendingEventsWithoutRunningThem)
{
    auto resource = std::make_shared<int>(0);
    QW::CSchedule::CEvent handle;
    {
        QW::CSchedule schedule;
        handle = schedule.AddEvent(Fn([resource] { ++*resource; }), 1000, true);
        EXPECT_EQ(resource.use_count(), 2);
    }
    EXPECT_EQ(resource.use_count(), 1);
    EXPECT_EQ(*resource, 0);
    EXPECT_FALSE(handle.IsPending());
    handle.Cancel();  // the schedule is gone: nothing to do
}

TEST_F(CScheduleTest, ShutdownMakesProcessScheduleReturnFalse)
{
    m_Schedule.AddEvent(Record("never"), 0, false);
    m_Schedule.Shutdown();
    EXPECT_FALSE(m_Schedule.ProcessSchedule());
    EXPECT_TRUE(m_Ran.empty());
}

// The schedule's usual setting: its own thread, woken by adds and by the clock.
class CScheduleThreadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QW::CThread::SetRealtimeAllowed(false);
        m_Thread.SetCancelHook(QW::CFunctor<void()>(&m_Schedule, &QW::CSchedule::Shutdown));
        m_Thread.Run();
    }
    void TearDown() override
    {
        m_Thread.Cancel();
        QW::CThread::SetRealtimeAllowed(true);
    }

    QW::Clock::CManualScope m_Manual;
    QW::CSchedule m_Schedule;
    QW::CThread m_Thread{QW::CFunctor<bool()>(&m_Schedule, &QW::CSchedule::ProcessSchedule), "MoniterScheduler"};
};

TEST_F(CScheduleThreadTest, ProcessingThreadWakesForNewEventsAndAtTheirDueTime)
{
    QW::CSemaphore ran(0);
    std::atomic<int> runs{0};
    m_Schedule.AddEvent(Fn([&] {
                            ++runs;
                            ran.Signal();
                        }),
                        0, false);
    ASSERT_TRUE(ran.Wait());

    m_Schedule.AddEvent(Fn([&] {
                            ++runs;
                            ran.Signal();
                        }),
                        1000, false);
    ASSERT_TRUE(QW::Clock::WaitForTimedWaiters(1));  // waiting for the due time
    QW::Clock::AdvanceMs(999);
    EXPECT_EQ(runs.load(), 1);
    QW::Clock::AdvanceMs(1);
    ASSERT_TRUE(ran.Wait());
    EXPECT_EQ(runs.load(), 2);
}

TEST_F(CScheduleThreadTest, CancelNeverWaitsForARunThatWaitsForTheCancellersLock)
{
    std::mutex outputMutex;  // held by the canceller, wanted by the event
    QW::CSemaphore started(0);
    QW::CSemaphore sentinel(0);
    std::atomic<int> runs{0};

    std::unique_lock<std::mutex> held(outputMutex);
    QW::CSchedule::CEvent discovery = m_Schedule.AddEvent(Fn([&] {
                                                              ++runs;
                                                              started.Signal();
                                                              std::lock_guard<std::mutex> lock(outputMutex);
                                                          }),
                                                          50, true);
    ASSERT_TRUE(QW::Clock::WaitForTimedWaiters(1));
    QW::Clock::AdvanceMs(50);
    ASSERT_TRUE(started.Wait());
    discovery.Cancel();  // the run is blocked on our lock: waiting here would never end
    EXPECT_FALSE(discovery.IsPending());
    held.unlock();
    m_Schedule.Flush();  // the run has returned

    m_Schedule.AddEvent(Fn([&] { sentinel.Signal(); }), 500, false);
    ASSERT_TRUE(QW::Clock::WaitForTimedWaiters(1));
    QW::Clock::AdvanceMs(500);
    ASSERT_TRUE(sentinel.Wait());
    EXPECT_EQ(runs.load(), 1);  // not re-armed
}

TEST_F(CScheduleThreadTest, FlushWaitsForTheRunningEvent)
{
    QW::CSemaphore started(0);
    QW::CSemaphore gate(0);
    std::atomic<bool> finished{false};
    m_Schedule.AddEvent(Fn([&] {
                            started.Signal();
                            gate.Wait();
                            finished = true;
                        }),
                        0, false);
    ASSERT_TRUE(started.Wait());
    std::thread opener([&] { gate.Signal(); });
    m_Schedule.Flush();
    EXPECT_TRUE(finished.load());
    opener.join();
}
}  // namespace
