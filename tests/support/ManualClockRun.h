#pragma once

// Runs a call that waits on the library clock (sleeps, timed waits) to its end in no time: the
// call runs on a thread of its own while this thread advances the manual clock in small steps
// whenever that thread is blocked in a timed wait. The caller installs the manual clock first
// (QW::Clock::CManualScope); the clock then shows the time the call's waits add up to.

#include <chrono>
#include <functional>
#include <future>

#include "Clock.h"

namespace TestSupport
{
// `atWait`, when given, runs before each step, while the call is blocked in its wait (a test
// samples what the call has done so far). Steps are `stepMs`, so each wait lasts a whole number of
// steps.
template <class Fn>
auto RunOnManualClock(Fn&& fn, const std::function<void()>& atWait = {}, uint64_t stepMs = 10)
{
    auto done = std::async(std::launch::async, std::forward<Fn>(fn));
    while (done.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
    {
        // A wait ending after now is one to advance; one that an advance has ended is on its way out.
        if (!QW::Clock::WaitForTimedWaitersUntil(1, QW::Clock::NowNs() + 1, 1))
            continue;
        if (atWait)
            atWait();
        QW::Clock::AdvanceMs(stepMs);
    }
    return done.get();
}
}  // namespace TestSupport
