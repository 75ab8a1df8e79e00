#include "CThread.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>

#include "CSemaphore.h"
#include "Clock.h"

namespace
{
QW::CFunctor<bool()> Body(std::function<bool()> fn)
{
    return QW::CFunctor<bool()>::FromCallable(std::move(fn));
}

QW::CFunctor<void()> Hook(std::function<void()> fn)
{
    return QW::CFunctor<void()>::FromCallable(std::move(fn));
}

class CThreadTest : public ::testing::Test
{
protected:
    void SetUp() override { QW::CThread::SetRealtimeAllowed(false); }
    void TearDown() override { QW::CThread::SetRealtimeAllowed(true); }
};

TEST_F(CThreadTest, NothingRunsBeforeRunAndAFalseReturnParksUntilTheNextRun)
{
    std::atomic<int> passes{0};
    QW::CSemaphore passed(0);
    QW::CThread thread(Body([&] {
                           ++passes;
                           passed.Signal();
                           return passes < 3;  // true twice, then false on every pass
                       }),
                       "KVZ-GdgtProc");
    EXPECT_FALSE(thread.IsValid());
    EXPECT_TRUE(thread.Run());
    EXPECT_TRUE(thread.IsValid());
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_TRUE(passed.Wait());
    }
    thread.PauseAndWait();
    EXPECT_EQ(passes.load(), 3);

    for (int expected = 4; expected <= 5; ++expected)
    {
        EXPECT_TRUE(thread.Run());  // run once each time started
        ASSERT_TRUE(passed.Wait());
        thread.PauseAndWait();
        EXPECT_EQ(passes.load(), expected);
    }
    EXPECT_TRUE(thread.IsValid());  // parked, not ended
}

TEST_F(CThreadTest, PauseDoesNotWaitForThePassAndNoPassStartsAfterIt)
{
    std::atomic<int> passes{0};
    QW::CSemaphore entered(0);
    QW::CSemaphore gate(0);
    QW::CSemaphore later(0);
    QW::CThread thread(Body([&] {
                           if (++passes == 1)
                           {
                               entered.Signal();
                               gate.Wait();
                           }
                           else
                           {
                               later.Signal();
                           }
                           return true;
                       }),
                       "SoundReceive");
    thread.Run();
    ASSERT_TRUE(entered.Wait());
    thread.Pause();  // returns while the body is still blocked in its pass
    gate.Signal();
    thread.PauseAndWait();
    EXPECT_EQ(passes.load(), 1);

    thread.Run();
    ASSERT_TRUE(later.Wait());
    thread.PauseAndWait();
    EXPECT_GE(passes.load(), 2);
}

TEST_F(CThreadTest, PauseAndWaitReturnsOnlyOnceThePassInProgressHasReturned)
{
    std::atomic<bool> passEnded{false};
    QW::CSemaphore entered(0);
    QW::CSemaphore gate(0);
    std::atomic<int> passes{0};
    QW::CThread thread(Body([&] {
                           if (++passes == 1)  // later passes return at once
                           {
                               entered.Signal();
                               gate.Wait();
                               passEnded = true;
                           }
                           return true;
                       }),
                       "HID-FUNC-PROC");
    thread.Run();
    ASSERT_TRUE(entered.Wait());
    bool sawEnd = false;
    std::thread disabler([&] {
        thread.PauseAndWait();
        sawEnd = passEnded.load();
    });
    gate.Signal();
    disabler.join();
    EXPECT_TRUE(sawEnd);
}

TEST_F(CThreadTest, CancelRunsTheHookThatWakesABlockedBodyAndWaitsForItToEnd)
{
    QW::CSemaphore wake(0);
    QW::CSemaphore entered(0);
    std::atomic<int> passes{0};
    std::atomic<int> hookCalls{0};
    QW::CThread thread(Body([&] {
                           ++passes;
                           entered.Signal();
                           return wake.Wait();  // blocked until the hook posts it
                       }),
                       "SerialRs232ReadWorker");
    thread.SetCancelHook(Hook([&] {
        ++hookCalls;
        wake.Signal();
    }));
    thread.Run();
    ASSERT_TRUE(entered.Wait());
    thread.Cancel();  // returns as soon as the woken body has returned
    EXPECT_FALSE(thread.IsValid());
    EXPECT_EQ(hookCalls.load(), 1);
    EXPECT_EQ(passes.load(), 1);

    thread.Cancel();  // idempotent: no thread, no hook
    EXPECT_EQ(hookCalls.load(), 1);

    EXPECT_TRUE(thread.Run());  // a new thread
    EXPECT_TRUE(thread.IsValid());
    ASSERT_TRUE(entered.Wait());
    EXPECT_EQ(passes.load(), 2);
}  // the destructor cancels (and so wakes) it

TEST_F(CThreadTest, CancelFromTheBodyEndsTheThreadAndRunStartsAnotherOne)
{
    QW::CSemaphore passed(0);
    std::atomic<int> passes{0};
    QW::CThread* self = nullptr;
    QW::CThread thread(Body([&] {
                           ++passes;
                           self->Cancel();  // only marks the end
                           passed.Signal();
                           return true;
                       }),
                       "EventsProcess");
    self = &thread;
    thread.Run();
    ASSERT_TRUE(passed.Wait());
    EXPECT_FALSE(thread.IsValid());
    EXPECT_TRUE(thread.Run());
    ASSERT_TRUE(passed.Wait());
    thread.Cancel();
    EXPECT_EQ(passes.load(), 2);
}

TEST_F(CThreadTest, AnExceptionLeavingTheBodyCountsAsFalse)
{
    QW::CSemaphore passed(0);
    std::atomic<int> passes{0};
    QW::CThread thread(Body([&]() -> bool {
                           ++passes;
                           passed.Signal();
                           throw std::runtime_error("device gone");
                       }),
                       "KVZ-UsbDevMonitor");
    thread.Run();
    ASSERT_TRUE(passed.Wait());
    thread.PauseAndWait();
    EXPECT_EQ(passes.load(), 1);
    EXPECT_TRUE(thread.IsValid());
    thread.Run();
    ASSERT_TRUE(passed.Wait());
    thread.Cancel();
    EXPECT_EQ(passes.load(), 2);
}

TEST_F(CThreadTest, KernelNameIsCutTo15BytesAndRealTimeFallsBackToNormalPolicy)
{
    std::string kernelName;
    int policy = -1;
    int priority = -1;
    QW::CSemaphore passed(0);
    QW::CThread thread(Body([&] {
                           char name[32] = {};
                           pthread_getname_np(pthread_self(), name, sizeof(name));
                           kernelName = name;
                           policy = QW::CThread::GetPolicy();
                           priority = QW::CThread::GetPriority();
                           passed.Signal();
                           return false;
                       }),
                       "SerialServerConnectClientWorker", QW::CThread::GetHighestPriority(), 1);
    thread.Run();
    ASSERT_TRUE(passed.Wait());
    thread.Cancel();
    EXPECT_EQ(kernelName, "SerialServerCon");
    EXPECT_EQ(thread.GetName(), "SerialServerConnectClientWorker");
    EXPECT_EQ(policy, 0);
    EXPECT_EQ(priority, 0);
}

TEST_F(CThreadTest, PositivePriorityAtNormalPolicyLowersTheNiceValue)
{
    if (geteuid() != 0)
    {
        GTEST_SKIP() << "lowering the nice value needs root";
    }
    const int base = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    int nice = 0;
    QW::CSemaphore passed(0);
    QW::CThread thread(Body([&] {
                           nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
                           passed.Signal();
                           return false;
                       }),
                       "KVZ-Preview", 5, 0);
    thread.Run();
    ASSERT_TRUE(passed.Wait());
    thread.Cancel();
    EXPECT_EQ(nice, -5);
    EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())), base);  // only that thread
}

TEST_F(CThreadTest, PriorityQueriesOfANormalThread)
{
    EXPECT_EQ(QW::CThread::GetPolicy(), 0);
    EXPECT_EQ(QW::CThread::GetPriority(), 0);
    EXPECT_EQ(QW::CThread::GetHighestPriority(), 99);
    EXPECT_EQ(QW::CThread::GetValidPriority(50), 19);
    EXPECT_EQ(QW::CThread::GetValidPriority(-3), 0);
    EXPECT_EQ(QW::CThread::GetValidPriority(7), 7);
}

TEST_F(CThreadTest, AffinitySetBeforeRunPinsTheThreadAndAMissingCpuIsIgnored)
{
    QW::CSemaphore passed(0);
    bool onlyCpu0 = false;
    QW::CThread thread(Body([&] {
                           cpu_set_t set;
                           CPU_ZERO(&set);
                           pthread_getaffinity_np(pthread_self(), sizeof(set), &set);
                           onlyCpu0 = CPU_COUNT(&set) == 1 && CPU_ISSET(0, &set);
                           passed.Signal();
                           return false;
                       }),
                       "KVZ-VcuEncIn", 0, 0);
    EXPECT_FALSE(thread.SetAffinity(4096));
    EXPECT_FALSE(thread.SetAffinity(-1));
    EXPECT_TRUE(thread.SetAffinity(0));
    thread.Run();
    ASSERT_TRUE(passed.Wait());
    thread.Cancel();
    EXPECT_TRUE(onlyCpu0);
}

TEST_F(CThreadTest, SleepRunsOnTheManualClock)
{
    QW::Clock::CManualScope manual;
    QW::CSemaphore slept(0);
    QW::CSemaphore woke(0);
    const uint64_t start = QW::Clock::NowUs();
    uint64_t wokeAt = 0;
    QW::CThread thread(Body([&] {
                           QW::CThread::Sleep(500);
                           slept.Signal();
                           QW::CThread::SleepUs(250);
                           wokeAt = QW::Clock::NowUs();
                           woke.Signal();
                           return false;
                       }),
                       "MoniterScheduler");
    thread.Run();
    ASSERT_TRUE(QW::Clock::WaitForTimedWaiters(1));
    QW::Clock::AdvanceMs(500);
    ASSERT_TRUE(slept.Wait());
    ASSERT_TRUE(QW::Clock::WaitForTimedWaiters(1));
    QW::Clock::AdvanceUs(250);
    ASSERT_TRUE(woke.Wait());
    thread.Cancel();
    EXPECT_EQ(wokeAt, start + 500'250);
}

TEST_F(CThreadTest, WorkerRunsItsRoutineAndIsJoinable)
{
    std::atomic<int> runs{0};
    int policy = -1;
    std::thread worker = QW::CThread::StartWorker(QW::CFunctor<void()>::FromCallable([&] {
                                                      ++runs;
                                                      policy = QW::CThread::GetPolicy();
                                                  }),
                                                  1);
    ASSERT_TRUE(worker.joinable());
    worker.join();
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(policy, 0);

    std::thread throwing = QW::CThread::StartWorker(
        QW::CFunctor<void()>::FromCallable([] { throw std::runtime_error("download failed"); }), 0);
    throwing.join();  // caught and logged, the process goes on
}
}  // namespace
