/*
 * Runs CDbThread's worker against an engine built under a temporary root and checks two kinds of
 * body: one that ends after a single pass, and a schedule that loops until it is cancelled. The
 * worker reports through a semaphore, and the test waits at most 5000 ms for it, so a thread that
 * never runs fails the test instead of hanging it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "CDbThread.h"
#include "CSchedule.h"
#include "CSemaphore.h"
#include "CServerDataEngine.h"
#include "EngineTestSupport.h"
#include "Path.h"

namespace
{
class DbThread : public ::testing::Test
{
protected:
    // Declared before m_Engine because members are built in this order: the root is in place when
    // the engine is constructed and outlives it.
    QW::Path::CScopedRoot m_Root;
    ZEL::CServerDataEngine m_Engine{ZelTest::Config("/saved.json")};
};

// One pass per start: the body returns false, so each Run gives exactly one more pass.
class COnePass
{
public:
    explicit COnePass(ZEL::CServerDataEngine& engine) : m_Engine(engine) {}
    bool Body()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        ++m_Passes;
        m_Attached = m_Engine.IsThreadAttached();
        m_Thread = std::this_thread::get_id();
        // Signalled after the fields are set, so a woken waiter that then takes m_Mutex reads the
        // results of this pass.
        m_Done.Signal();
        return false;
    }
    ZEL::CServerDataEngine& m_Engine;
    std::mutex m_Mutex;
    int m_Passes = 0;
    bool m_Attached = false;
    std::thread::id m_Thread;
    QW::CSemaphore m_Done{0};
};

TEST_F(DbThread, BodyRunsOnItsOwnAttachedThreadOncePerStart)
{
    COnePass body(m_Engine);
    ZEL::CDbThread thread(m_Engine, QW::MakeFunctor(&body, &COnePass::Body), 0);
    EXPECT_EQ(thread.GetName(), "ZelDbThread");
    EXPECT_FALSE(thread.IsValid()) << "created idle";

    ASSERT_TRUE(thread.Run());
    ASSERT_TRUE(body.m_Done.Wait(5000));
    // Waiting for the first signal before this second Run keeps the two starts from merging into
    // one pass.
    ASSERT_TRUE(thread.Run());
    ASSERT_TRUE(body.m_Done.Wait(5000));
    thread.Cancel();

    std::lock_guard<std::mutex> lock(body.m_Mutex);
    EXPECT_EQ(body.m_Passes, 2);
    EXPECT_TRUE(body.m_Attached);
    EXPECT_NE(body.m_Thread, std::this_thread::get_id());
}

TEST_F(DbThread, RunsAScheduleUntilCancelledThroughItsWakeHook)
{
    QW::CSchedule schedule;
    ZEL::CDbThread thread(m_Engine, QW::MakeFunctor(&schedule, &QW::CSchedule::ProcessSchedule), 0);
    thread.SetCancelHook(QW::MakeFunctor(&schedule, &QW::CSchedule::Wake));

    QW::CSemaphore ran(0);
    std::atomic<bool> attached{false};
    auto job = [&] {
        attached = m_Engine.IsThreadAttached();
        ran.Signal();
    };
    struct CJob
    {
        std::function<void()> fn;
        void Call() { fn(); }
    } posted{job};
    // posted, ran and attached are destroyed before thread, being declared after it, so the worker
    // must be stopped by Cancel before the test returns.
    schedule.AddEvent(QW::MakeFunctor(&posted, &CJob::Call), 0, false);
    EXPECT_FALSE(ran.TryWait()) << "nothing runs before Run";

    ASSERT_TRUE(thread.Run());
    ASSERT_TRUE(ran.Wait(5000));
    EXPECT_TRUE(attached);
    // The thread waits for the next event; Cancel must still end it.
    thread.Cancel();
    EXPECT_FALSE(thread.IsValid());
}
}  // namespace
