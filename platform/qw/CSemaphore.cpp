#include "CSemaphore.h"

namespace QW
{
bool CSemaphore::Wait()
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    m_Signalled.Wait(lock, [this] { return m_Count > 0; });
    --m_Count;
    return true;
}

bool CSemaphore::Wait(uint32_t ms)
{
    return WaitUntil(Clock::AfterMs(ms));
}

bool CSemaphore::WaitUntil(uint64_t deadlineNs)
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    if (!m_Signalled.WaitUntil(lock, deadlineNs, [this] { return m_Count > 0; }))
    {
        return false;
    }
    --m_Count;
    return true;
}

bool CSemaphore::TryWait()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_Count == 0)
    {
        return false;
    }
    --m_Count;
    return true;
}

void CSemaphore::Signal()
{
    // Notified under the lock: a waiter that sees the count may return and destroy the semaphore
    // at once (a "done" semaphore on its stack), which it can only do once this call is over.
    std::lock_guard<std::mutex> lock(m_Mutex);
    ++m_Count;
    m_Signalled.NotifyOne();
}

unsigned CSemaphore::GetCount() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Count;
}
}  // namespace QW
