#include "CMutex.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
// Whether another thread can take the mutex now (it gives it back at once).
bool FreeForOthers(QW::CMutex& mutex)
{
    bool got = false;
    std::thread([&] {
        got = mutex.TryLock();
        if (got)
        {
            mutex.Unlock();
        }
    }).join();
    return got;
}

TEST(CMutexTest, OwnerLocksItAgainAndOthersWaitUntilEveryLockIsUndone)
{
    QW::CMutex mutex("ConfigMutex");
    EXPECT_EQ(mutex.GetName(), "ConfigMutex");
    mutex.Lock();
    {
        QW::CMutex::Guard again(mutex);  // taken twice on one thread
        EXPECT_TRUE(mutex.TryLock());    // and a third time
        mutex.Unlock();
    }
    EXPECT_FALSE(FreeForOthers(mutex));  // still held once
    mutex.Unlock();
    EXPECT_TRUE(FreeForOthers(mutex));
}

TEST(CMutexTest, GuardStepsOutAndBackAndReleasesOnlyWhatItHolds)
{
    QW::CMutex mutex;
    {
        QW::CMutex::Guard guard(mutex);
        guard.Unlock();
        EXPECT_TRUE(FreeForOthers(mutex));
        guard.Lock();
        EXPECT_FALSE(FreeForOthers(mutex));
        guard.Unlock();
    }  // the guard does not unlock a second time
    EXPECT_TRUE(FreeForOthers(mutex));
}
}  // namespace
