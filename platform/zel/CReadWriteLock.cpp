#include "CReadWriteLock.h"

namespace ZEL
{
void CReadWriteLock::LockSharedSlow()
{
    for (;;)
    {
        // A writer has it or waits for it: step back (which lets a waiting writer in), and come
        // in again once it is done.
        unlock_shared();
        {
            std::unique_lock<std::mutex> gate(m_Gate);
            m_Changed.wait(gate, [this] { return (m_State.load(std::memory_order_acquire) & WRITER) == 0; });
        }
        if ((m_State.fetch_add(1, std::memory_order_acquire) & WRITER) == 0)
        {
            return;
        }
    }
}

void CReadWriteLock::WakeWriter()
{
    // Under the gate: the writer looks at the readers and waits in one step of its own.
    std::lock_guard<std::mutex> gate(m_Gate);
    m_Changed.notify_all();
}

void CReadWriteLock::lock()
{
    std::unique_lock<std::mutex> gate(m_Gate);
    m_Changed.wait(gate, [this] { return !m_Writing; });
    m_Writing = true;
    m_State.fetch_or(WRITER, std::memory_order_acquire);
    m_Changed.wait(gate, [this] { return m_State.load(std::memory_order_acquire) == WRITER; });
}

bool CReadWriteLock::try_lock()
{
    std::lock_guard<std::mutex> gate(m_Gate);
    uint32_t idle = 0;
    if (m_Writing || !m_State.compare_exchange_strong(idle, WRITER, std::memory_order_acquire))
    {
        return false;
    }
    m_Writing = true;
    return true;
}

void CReadWriteLock::unlock()
{
    std::lock_guard<std::mutex> gate(m_Gate);
    m_Writing = false;
    m_State.fetch_and(~WRITER, std::memory_order_release);
    m_Changed.notify_all();
}
}  // namespace ZEL
