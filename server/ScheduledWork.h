#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "CSchedule.h"

// Work a component posts on a schedule it shares: each piece runs when due unless the component
// has closed it first, so nothing posted, retried or repeating reaches a component that is gone.
// The component's destructor closes it before its members go.
class ScheduledWork
{
public:
    explicit ScheduledWork(QW::CSchedule& schedule) : m_Schedule(schedule) {}
    ~ScheduledWork() { Close(); }
    ScheduledWork(const ScheduledWork&) = delete;
    ScheduledWork& operator=(const ScheduledWork&) = delete;

    QW::CSchedule::CEvent Post(std::function<void()> work, uint32_t delayMs = 0, bool repeat = false)
    {
        std::shared_ptr<std::atomic<bool>> open = m_Open;
        return m_Schedule.AddEvent(QW::CFunctor<void()>::FromCallable(
                                       [open, work = std::move(work)]
                                       {
                                           if (open->load())
                                               work();
                                       }),
                                   delayMs, repeat);
    }
    // Work still waiting never runs; work already running finishes (QW::CSchedule::Flush waits
    // for it).
    void Close() { m_Open->store(false); }

private:
    QW::CSchedule& m_Schedule;
    std::shared_ptr<std::atomic<bool>> m_Open = std::make_shared<std::atomic<bool>>(true);
};
