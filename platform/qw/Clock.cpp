#include "Clock.h"

#include <atomic>

namespace QW
{
namespace
{
// State of the manual clock. The registry lock guards the waiter list and orders every advance
// against every manual wait; the time itself is atomic so that reading it needs no lock.
struct ManualState
{
    std::mutex registry;
    std::condition_variable waitersChanged;  // for WaitForTimedWaiters
    std::atomic<bool> manual{false};
    std::atomic<uint64_t> nowNs{0};
    size_t waiterCount = 0;
};

ManualState& State()
{
    static ManualState state;
    return state;
}

uint64_t RealNowNs()
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}
}  // namespace

Clock::Waiter* Clock::s_Head = nullptr;

uint64_t Clock::NowNs()
{
    ManualState& s = State();
    if (s.manual.load(std::memory_order_acquire))
    {
        return s.nowNs.load(std::memory_order_acquire);
    }
    return RealNowNs();
}

void Clock::SleepUntil(uint64_t deadlineNs)
{
    // A condition of its own that nothing notifies: only the deadline (or an advance past it)
    // ends the wait, and an advance wakes no sleeper whose deadline is still ahead.
    std::mutex mutex;
    CCondition condition;
    std::unique_lock<std::mutex> lock(mutex);
    while (condition.WaitUntil(lock, deadlineNs))
    {
    }
}

void Clock::UseManual()
{
    UseManual(RealNowNs());
}

void Clock::UseManual(uint64_t startNs)
{
    ManualState& s = State();
    std::lock_guard<std::mutex> lock(s.registry);
    s.nowNs.store(startNs, std::memory_order_release);
    s.manual.store(true, std::memory_order_release);
}

void Clock::UseReal()
{
    ManualState& s = State();
    std::lock_guard<std::mutex> lock(s.registry);
    s.manual.store(false, std::memory_order_release);
    for (Waiter* w = s_Head; w != nullptr; w = w->next)
    {
        w->cv->notify_all();
    }
}

bool Clock::IsManual()
{
    return State().manual.load(std::memory_order_acquire);
}

void Clock::AdvanceNs(uint64_t ns)
{
    ManualState& s = State();
    std::lock_guard<std::mutex> lock(s.registry);
    if (!s.manual.load(std::memory_order_acquire))
    {
        return;  // the system clock cannot be moved
    }
    const uint64_t now = s.nowNs.load(std::memory_order_relaxed) + ns;
    s.nowNs.store(now, std::memory_order_release);
    for (Waiter* w = s_Head; w != nullptr; w = w->next)
    {
        if (w->deadlineNs <= now)
        {
            w->cv->notify_all();
        }
    }
}

size_t Clock::TimedWaiterCount()
{
    ManualState& s = State();
    std::lock_guard<std::mutex> lock(s.registry);
    return s.waiterCount;
}

bool Clock::WaitForTimedWaiters(size_t count, uint32_t realTimeoutMs)
{
    // Real time on purpose: this guards a test against waiting for ever, it measures nothing.
    ManualState& s = State();
    std::unique_lock<std::mutex> lock(s.registry);
    return s.waitersChanged.wait_for(lock, std::chrono::milliseconds(realTimeoutMs),
                                     [&] { return s.waiterCount >= count; });
}

bool Clock::WaitForTimedWaitersUntil(size_t count, uint64_t notBeforeNs, uint32_t realTimeoutMs)
{
    ManualState& s = State();
    std::unique_lock<std::mutex> lock(s.registry);
    return s.waitersChanged.wait_for(lock, std::chrono::milliseconds(realTimeoutMs), [&] {
        size_t matching = 0;
        for (const Waiter* w = s_Head; w != nullptr; w = w->next)
        {
            matching += w->deadlineNs >= notBeforeNs ? 1 : 0;
        }
        return matching >= count;
    });
}

std::mutex& Clock::Registry()
{
    return State().registry;
}

uint64_t Clock::ManualNowNs()
{
    return State().nowNs.load(std::memory_order_acquire);
}

void Clock::Register(Waiter& waiter)
{
    ManualState& s = State();
    waiter.prev = nullptr;
    waiter.next = s_Head;
    if (waiter.next != nullptr)
    {
        waiter.next->prev = &waiter;
    }
    s_Head = &waiter;
    ++s.waiterCount;
    s.waitersChanged.notify_all();
}

void Clock::Unregister(Waiter& waiter)
{
    ManualState& s = State();
    if (waiter.prev != nullptr)
    {
        waiter.prev->next = waiter.next;
    }
    else
    {
        s_Head = waiter.next;
    }
    if (waiter.next != nullptr)
    {
        waiter.next->prev = waiter.prev;
    }
    --s.waiterCount;
    s.waitersChanged.notify_all();
}
}  // namespace QW
