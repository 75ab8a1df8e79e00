#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "CSchedule.h"

// Work an HDMI component posts on its schedule without keeping the handle: each piece runs once,
// as soon as the schedule gets to it, unless the component has closed it first. The component's
// destructor closes it, so nothing posted reaches a component that is gone.
class HdmiScheduledWork
{
public:
    explicit HdmiScheduledWork(QW::CSchedule& schedule) : m_Schedule(schedule) {}
    ~HdmiScheduledWork() { Close(); }
    HdmiScheduledWork(const HdmiScheduledWork&) = delete;
    HdmiScheduledWork& operator=(const HdmiScheduledWork&) = delete;

    void Post(std::function<void()> work)
    {
        std::shared_ptr<std::atomic<bool>> open = m_Open;
        m_Schedule.AddEvent(QW::CFunctor<void()>::FromCallable(
                                [open, work = std::move(work)]
                                {
                                    if (open->load())
                                        work();
                                }),
                            0, false);
    }
    // Work still waiting never runs; work already running finishes (QW::CSchedule::Flush waits
    // for it).
    void Close() { m_Open->store(false); }

private:
    QW::CSchedule& m_Schedule;
    std::shared_ptr<std::atomic<bool>> m_Open = std::make_shared<std::atomic<bool>>(true);
};
