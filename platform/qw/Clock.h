#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace QW
{
// The one clock every library reads: tick counters, sleeps, semaphore and schedule waits. By
// default it is the monotonic clock of the system; a test installs the manual clock, which stands
// still until the test advances it. Advancing wakes every timed wait whose deadline has passed, so
// a test runs hours of schedule time at once and in a fixed order.
//
// Times are nanoseconds on one monotonic axis. The manual clock starts where the real one stands
// when it is installed, so deadlines taken before stay meaningful. Switch clocks while no thread
// waits on the clock (a wait started under one clock finishes under its rules).
class Clock
{
public:
    static uint64_t NowNs();
    static uint64_t NowUs() { return NowNs() / 1000u; }
    static uint64_t NowMs() { return NowNs() / 1000000u; }

    // The deadline that lies the given time from now (the end of time rather than a wrap).
    static uint64_t AfterMs(uint64_t ms) { return AfterNs(ms, 1000000u); }
    static uint64_t AfterUs(uint64_t us) { return AfterNs(us, 1000u); }

    // Sleeps on this clock.
    static void SleepUntil(uint64_t deadlineNs);
    static void SleepMs(uint64_t ms) { SleepUntil(AfterMs(ms)); }
    static void SleepUs(uint64_t us) { SleepUntil(AfterUs(us)); }

    // The manual clock. UseManual installs it (at the real time now unless told a start), UseReal
    // goes back to the system clock and wakes every manual waiter so it re-reads its deadline.
    static void UseManual();
    static void UseManual(uint64_t startNs);
    static void UseReal();
    static bool IsManual();
    static void AdvanceNs(uint64_t ns);
    static void AdvanceUs(uint64_t us) { AdvanceNs(us * 1000u); }
    static void AdvanceMs(uint64_t ms) { AdvanceNs(ms * 1000000u); }

    // Timed waits now blocked on the manual clock. A test waits for a thread to reach its timed
    // wait before it advances, so the wait's deadline is taken from the time before the advance.
    // WaitForTimedWaiters gives up (false) after realTimeoutMs of real time.
    static size_t TimedWaiterCount();
    static bool WaitForTimedWaiters(size_t count, uint32_t realTimeoutMs = 10000);
    // Counts only the waits that end at or after notBeforeNs: a wait whose deadline an advance has
    // already passed is on its way out, and a wait for a shorter span belongs to somebody else.
    static bool WaitForTimedWaitersUntil(size_t count, uint64_t notBeforeNs, uint32_t realTimeoutMs = 10000);

    // Installs the manual clock for a scope and goes back to the system clock after it.
    class CManualScope
    {
    public:
        CManualScope() { UseManual(); }
        explicit CManualScope(uint64_t startNs) { UseManual(startNs); }
        ~CManualScope() { UseReal(); }
        CManualScope(const CManualScope&) = delete;
        CManualScope& operator=(const CManualScope&) = delete;
    };

    // A condition variable whose timed waits run on this clock. Works with any lock
    // (std::unique_lock<std::mutex>, QW::CMutex::Guard ...). Waits without a predicate may wake
    // spuriously; the predicate forms loop until it holds or the deadline passes.
    class CCondition
    {
    public:
        void NotifyOne() { m_Cv.notify_one(); }
        void NotifyAll() { m_Cv.notify_all(); }

        template <class Lock>
        void Wait(Lock& lock)
        {
            m_Cv.wait(lock);
        }
        template <class Lock, class Pred>
        void Wait(Lock& lock, Pred pred)
        {
            while (!pred())
            {
                m_Cv.wait(lock);
            }
        }

        // False once the deadline has passed, true on a wake before it.
        template <class Lock>
        bool WaitUntil(Lock& lock, uint64_t deadlineNs)
        {
            if (!IsManual())
            {
                m_Cv.wait_until(lock, RealTimePoint(deadlineNs));
                return NowNs() < deadlineNs;
            }
            return ManualWait(lock, deadlineNs);
        }
        // The predicate's value at the end: false means the deadline passed first.
        template <class Lock, class Pred>
        bool WaitUntil(Lock& lock, uint64_t deadlineNs, Pred pred)
        {
            while (!pred())
            {
                if (!WaitUntil(lock, deadlineNs))
                {
                    return pred();
                }
            }
            return true;
        }
        template <class Lock, class Pred>
        bool WaitForMs(Lock& lock, uint64_t ms, Pred pred)
        {
            return WaitUntil(lock, AfterMs(ms), pred);
        }

    private:
        // Holds the caller's lock and the clock's registry lock together, so that the wait
        // releases both at once: an advance (which takes the registry lock) can then never fall
        // between the waiter's look at the clock and the moment it blocks.
        template <class Lock>
        struct BothLocks
        {
            Lock& caller;
            void lock()
            {
                caller.lock();
                Registry().lock();
            }
            void unlock()
            {
                Registry().unlock();
                caller.unlock();
            }
        };

        template <class Lock>
        bool ManualWait(Lock& lock, uint64_t deadlineNs)
        {
            Registry().lock();
            if (!IsManual())
            {
                Registry().unlock();
                return true;  // the clock changed: the caller looks again
            }
            if (ManualNowNs() >= deadlineNs)
            {
                Registry().unlock();
                return false;
            }
            Waiter waiter{deadlineNs, &m_Cv, nullptr, nullptr};
            Register(waiter);
            BothLocks<Lock> both{lock};
            m_Cv.wait(both);
            Unregister(waiter);
            const bool beforeDeadline = !IsManual() || ManualNowNs() < deadlineNs;
            Registry().unlock();
            return beforeDeadline;
        }

        std::condition_variable_any m_Cv;
    };

private:
    friend class CCondition;

    // A blocked manual wait; lives on the waiter's stack, listed while the registry lock is held.
    struct Waiter
    {
        uint64_t deadlineNs;
        std::condition_variable_any* cv;
        Waiter* prev;
        Waiter* next;
    };

    static Waiter* s_Head;  // first blocked manual wait (registry lock held)

    static std::mutex& Registry();
    static uint64_t ManualNowNs();
    static void Register(Waiter& waiter);    // registry lock held
    static void Unregister(Waiter& waiter);  // registry lock held
    static uint64_t AfterNs(uint64_t count, uint64_t nsPerUnit)
    {
        const uint64_t now = NowNs();
        const uint64_t span = count > (UINT64_MAX - now) / nsPerUnit ? UINT64_MAX - now : count * nsPerUnit;
        return now + span;
    }
    static std::chrono::steady_clock::time_point RealTimePoint(uint64_t ns)
    {
        const uint64_t limit = static_cast<uint64_t>(std::chrono::nanoseconds::max().count());
        return std::chrono::steady_clock::time_point(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::nanoseconds(static_cast<int64_t>(ns < limit ? ns : limit))));
    }
};
}  // namespace QW
