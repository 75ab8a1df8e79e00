#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>

#include "CFunctor.h"
#include "CThread.h"
#include "Clock.h"

namespace Vzm
{
// Calls functors at given times of the microsecond clock (QW::Time::GetTicks1M, the library's one
// clock), on a thread of its own, earliest first; events due at the same time run in the order
// they were scheduled. One process-wide instance.
class PreciseScheduler
{
public:
    static PreciseScheduler& GetInstance();

    // fn(atMicroseconds) runs once the clock reaches that time (at once when it is past). From any
    // thread, a running event included.
    void ScheduleEvent(const QW::CFunctor<void(uint64_t)>& fn, uint64_t atMicroseconds);

    // The events waiting to run and the time of the earliest (UINT64_MAX when none), read at one
    // instant, for tests that drive the manual clock from one due time to the next: read apart, an
    // event could start running between the two reads and the pair would describe no real state.
    struct Pending_t
    {
        size_t count;
        uint64_t nextDueUs;
    };
    Pending_t GetPending() const;

    PreciseScheduler(const PreciseScheduler&) = delete;
    PreciseScheduler& operator=(const PreciseScheduler&) = delete;

private:
    PreciseScheduler();
    ~PreciseScheduler();

    bool RunDue();
    void Wake();

    mutable std::mutex m_Mutex;  // guards m_Events and m_Stopping
    QW::Clock::CCondition m_Changed;
    std::multimap<uint64_t, QW::CFunctor<void(uint64_t)>> m_Events;
    bool m_Stopping = false;
    QW::CThread m_Thread;
};
}  // namespace Vzm
