#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

#include "CReadWriteLock.h"

TEST(ReadWriteLock, ReadersShareAndAWriterHasItAlone)
{
    ZEL::CReadWriteLock lock;
    lock.lock_shared();
    EXPECT_TRUE(lock.try_lock_shared());
    EXPECT_FALSE(lock.try_lock());
    lock.unlock_shared();
    lock.unlock_shared();

    ASSERT_TRUE(lock.try_lock());
    EXPECT_FALSE(lock.try_lock());
    EXPECT_FALSE(lock.try_lock_shared());
    lock.unlock();
    EXPECT_TRUE(lock.try_lock_shared());
    lock.unlock_shared();
}

// A writer that waits keeps new readers out: a stream of reads cannot starve it.
TEST(ReadWriteLock, AWaitingWriterGoesBeforeLaterReaders)
{
    ZEL::CReadWriteLock lock;
    std::atomic<int> step{0};
    int writerStep = 0;
    int readerStep = 0;
    lock.lock_shared();
    std::thread writer([&] {
        std::unique_lock<ZEL::CReadWriteLock> held(lock);
        writerStep = ++step;
    });
    // Until the writer waits, a reader still gets in.
    while (lock.try_lock_shared())
    {
        lock.unlock_shared();
        std::this_thread::yield();
    }
    std::thread reader([&] {
        std::shared_lock<ZEL::CReadWriteLock> held(lock);
        readerStep = ++step;
    });
    EXPECT_EQ(step.load(), 0);  // the first reader still holds it
    lock.unlock_shared();
    writer.join();
    reader.join();
    EXPECT_EQ(writerStep, 1);
    EXPECT_EQ(readerStep, 2);
}

// Readers never see a write half done; writers never overlap (ThreadSanitizer checks the rest).
TEST(ReadWriteLock, ReadersSeeWholeWrites)
{
    ZEL::CReadWriteLock lock;
    long first = 0;
    long second = 0;
    std::atomic<bool> torn{false};
    std::vector<std::thread> threads;
    for (int w = 0; w < 2; ++w)
    {
        threads.emplace_back([&] {
            for (int i = 0; i < 5000; ++i)
            {
                std::unique_lock<ZEL::CReadWriteLock> held(lock);
                ++first;
                ++second;
            }
        });
    }
    for (int r = 0; r < 4; ++r)
    {
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i)
            {
                std::shared_lock<ZEL::CReadWriteLock> held(lock);
                if (first != second)
                {
                    torn = true;
                }
            }
        });
    }
    for (auto& t : threads)
    {
        t.join();
    }
    EXPECT_FALSE(torn.load());
    EXPECT_EQ(first, 10000);
    EXPECT_EQ(second, 10000);
}
