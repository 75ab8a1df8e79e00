#include "CMutex.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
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
    bool otherGotIt = true;
    std::thread([&] { otherGotIt = mutex.TryLock(); }).join();
    EXPECT_FALSE(otherGotIt);  // still held once

    mutex.Unlock();
    std::thread([&] {
        otherGotIt = mutex.TryLock();
        if (otherGotIt)
        {
            mutex.Unlock();
        }
    }).join();
    EXPECT_TRUE(otherGotIt);
}

TEST(CMutexTest, GuardStepsOutAndBackAndReleasesOnlyWhatItHolds)
{
    QW::CMutex mutex;
    {
        QW::CMutex::Guard guard(mutex);
        guard.Unlock();
        bool otherGotIt = false;
        std::thread([&] {
            otherGotIt = mutex.TryLock();
            if (otherGotIt)
            {
                mutex.Unlock();
            }
        }).join();
        EXPECT_TRUE(otherGotIt);
    }  // the guard does not unlock a second time
    EXPECT_TRUE(mutex.TryLock());
    mutex.Unlock();
}
}  // namespace
