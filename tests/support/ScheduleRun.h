#pragma once

// Runs a schedule that a test drives from its own thread, as a component's owner would run it:
// what is due now (after the change events so far are delivered, and again for the work those
// post), and the manual clock moved on in steps with what falls due at each.

#include <algorithm>
#include <cstdint>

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
