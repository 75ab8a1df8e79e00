#include "PreciseScheduler.h"

#include "Time.h"

#include <utility>

namespace Vzm
{
PreciseScheduler& PreciseScheduler::GetInstance()
{
    static PreciseScheduler scheduler;
    return scheduler;
}

PreciseScheduler::PreciseScheduler()
    : m_Thread(QW::MakeFunctor(this, &PreciseScheduler::RunDue), "VzmPreciseSched",
               QW::CThread::GetPriority(), QW::CThread::GetPolicy())
{
    m_Thread.SetCancelHook(QW::MakeFunctor(this, &PreciseScheduler::Wake));
    m_Thread.Run();
}

PreciseScheduler::~PreciseScheduler()
{
    m_Thread.Cancel();
}

void PreciseScheduler::ScheduleEvent(const QW::CFunctor<void(uint64_t)>& fn, uint64_t atMicroseconds)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Events.emplace(atMicroseconds, fn);
    m_Changed.NotifyAll();
}

PreciseScheduler::Pending_t PreciseScheduler::GetPending() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return {m_Events.size(), m_Events.empty() ? UINT64_MAX : m_Events.begin()->first};
}

void PreciseScheduler::Wake()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Stopping = true;
    m_Changed.NotifyAll();
}

// One pass: waits for the earliest event to fall due (or for an earlier one to arrive) and runs
// it without the lock, so an event may schedule the next.
bool PreciseScheduler::RunDue()
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    while (!m_Stopping)
    {
        if (m_Events.empty())
        {
            m_Changed.Wait(lock);
            continue;
        }
        const uint64_t at = m_Events.begin()->first;
        if (QW::Time::GetTicks1M() >= at)
            break;
        const uint64_t deadlineNs = at > UINT64_MAX / 1000u ? UINT64_MAX : at * 1000u;
        m_Changed.WaitUntil(lock, deadlineNs);
    }
    if (m_Stopping)
        return false;
    auto first = m_Events.begin();
    const uint64_t at = first->first;
    const QW::CFunctor<void(uint64_t)> fn = first->second;
    m_Events.erase(first);
    lock.unlock();
    fn(at);
    return true;
}
}  // namespace Vzm
