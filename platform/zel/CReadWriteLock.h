#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace ZEL
{
// The engine's lock: readers share it, a writer has it alone. Either side comes and goes with an
// atomic operation or two and no call while nobody waits; a writer that waits keeps new readers
// out, so a steady stream of reads never starves the writes. Not recursive, neither side: a thread
// that holds it does not take it again. Meets the standard's Lockable and SharedLockable
// requirements, so std::unique_lock, std::shared_lock and std::condition_variable_any take it.
class CReadWriteLock
{
public:
    CReadWriteLock() = default;
    CReadWriteLock(const CReadWriteLock&) = delete;
    CReadWriteLock& operator=(const CReadWriteLock&) = delete;

    void lock_shared()
    {
        if ((m_State.fetch_add(1, std::memory_order_seq_cst) & WRITER) != 0)
        {
            LockSharedSlow();
        }
    }
    bool try_lock_shared()
    {
        if ((m_State.fetch_add(1, std::memory_order_seq_cst) & WRITER) == 0)
        {
            return true;
        }
        unlock_shared();
        return false;
    }
    void unlock_shared()
    {
        // The last reader out while a writer waits lets it in.
        if (m_State.fetch_sub(1, std::memory_order_seq_cst) == (WRITER | 1))
        {
            Wake();
        }
    }

    void lock()
    {
        uint32_t idle = 0;
        if (!m_State.compare_exchange_strong(idle, WRITER, std::memory_order_seq_cst))
        {
            LockSlow();
        }
    }
    bool try_lock()
    {
        uint32_t idle = 0;
        return m_State.compare_exchange_strong(idle, WRITER, std::memory_order_seq_cst);
    }
    void unlock()
    {
        m_State.fetch_and(~WRITER, std::memory_order_seq_cst);
        if (m_Waiting.load(std::memory_order_seq_cst) != 0)
        {
            Wake();
        }
    }

private:
    static constexpr uint32_t WRITER = 1u << 31;  // a writer holds the lock, or waits for the readers

    void LockSharedSlow();
    void LockSlow();
    void Wake();

    // Readers in (the low bits) and the writer bit.
    std::atomic<uint32_t> m_State{0};
    // Threads in a slow path, which an unlock must wake; they wait under m_Gate.
    std::atomic<uint32_t> m_Waiting{0};
    std::mutex m_Gate;
    std::condition_variable m_Changed;
};
}  // namespace ZEL
