#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace ZEL
{
// The engine's lock: readers share it, a writer has it alone. A reader comes and goes with one
// atomic operation each way and no call; a writer that waits keeps new readers out, so a steady
// stream of reads never starves the writes. Not recursive, neither side: a thread that holds it
// does not take it again. Meets the standard's Lockable and SharedLockable requirements, so
// std::unique_lock, std::shared_lock and std::condition_variable_any take it.
class CReadWriteLock
{
public:
    CReadWriteLock() = default;
    CReadWriteLock(const CReadWriteLock&) = delete;
    CReadWriteLock& operator=(const CReadWriteLock&) = delete;

    void lock_shared()
    {
        if ((m_State.fetch_add(1, std::memory_order_acquire) & WRITER) != 0)
        {
            LockSharedSlow();
        }
    }
    bool try_lock_shared()
    {
        if ((m_State.fetch_add(1, std::memory_order_acquire) & WRITER) == 0)
        {
            return true;
        }
        unlock_shared();
        return false;
    }
    void unlock_shared()
    {
        // The last reader out while a writer waits lets it in.
        if (m_State.fetch_sub(1, std::memory_order_release) == (WRITER | 1))
        {
            WakeWriter();
        }
    }

    void lock();
    bool try_lock();
    void unlock();

private:
    static constexpr uint32_t WRITER = 1u << 31;  // a writer holds the lock or waits for the readers

    void LockSharedSlow();
    void WakeWriter();

    // Readers in (the low bits) and the writer bit.
    std::atomic<uint32_t> m_State{0};
    // The slow paths: writers one at a time, and the waits of both sides.
    std::mutex m_Gate;
    std::condition_variable m_Changed;
    bool m_Writing = false;  // under m_Gate
};
}  // namespace ZEL
