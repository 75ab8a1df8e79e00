#pragma once

// Runs a schedule that a test drives from its own thread, as a component's owner would run it:
// what is due now (after the change events so far are delivered, and again for the work those
// post), and the manual clock moved on in steps with what falls due at each; or waits for a
// component's own schedule thread to run what is due.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>

#include "CFunctor.h"
#include "CSchedule.h"
#include "CServerDataEngine.h"
#include "Clock.h"

namespace TestSupport
{
inline void ScheduleNoop() {}

inline void RunDue(ZEL::CServerDataEngine& engine, QW::CSchedule& schedule, int rounds = 3)
{
    for (int round = 0; round < rounds; ++round)
    {
        engine.WaitForEvents();
        schedule.AddEvent(QW::CFunctor<void()>(&ScheduleNoop), 0, false);
        schedule.ProcessSchedule();
    }
}

// For a schedule that its component runs on a thread of its own: returns once the changes so far
// are delivered and that thread has run what is due now, `rounds` times over (a second round runs
// what the first posted to run at once). False when the thread did not get there in 10 s.
inline bool SettleOwnSchedule(ZEL::CServerDataEngine& engine, QW::CSchedule& schedule, int rounds = 2)
{
    for (int round = 0; round < rounds; ++round)
    {
        engine.WaitForEvents();
        auto ran = std::make_shared<std::promise<void>>();
        std::future<void> done = ran->get_future();
        schedule.AddEvent(QW::CFunctor<void()>::FromCallable([ran] { ran->set_value(); }), 0, false);
        if (done.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
            return false;
    }
    engine.WaitForEvents();
    return true;
}

// Moves the manual clock on by ms in steps of stepMs, calling runDue after each step.
template <class RunDue_t>
void AdvanceInSteps(uint64_t ms, uint64_t stepMs, RunDue_t&& runDue)
{
    const uint64_t end = QW::Clock::NowMs() + ms;
    while (QW::Clock::NowMs() < end)
    {
        QW::Clock::AdvanceMs(std::min<uint64_t>(stepMs, end - QW::Clock::NowMs()));
        runDue();
    }
}
}  // namespace TestSupport
