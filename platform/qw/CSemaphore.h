#pragma once

#include <cstdint>
#include <mutex>

#include "Clock.h"

namespace QW
{
// A counting semaphore whose timed waits run on QW::Clock. Any thread may signal or wait, and a
// waiter may destroy it as soon as its wait has returned.
class CSemaphore
{
public:
    explicit CSemaphore(unsigned initial = 0) : m_Count(initial) {}
    CSemaphore(const CSemaphore&) = delete;
    CSemaphore& operator=(const CSemaphore&) = delete;

    // Waits for ever; false only on a system error (none can occur here).
    bool Wait();
    // True when signalled within ms, false on time-out (0: does not wait).
    bool Wait(uint32_t ms);
    // True when signalled before the clock reaches deadlineNs (a QW::Clock time).
    bool WaitUntil(uint64_t deadlineNs);
    bool TryWait();
    void Signal();
    void Post() { Signal(); }

    unsigned GetCount() const;

private:
    mutable std::mutex m_Mutex;  // guards m_Count
    Clock::CCondition m_Signalled;
    unsigned m_Count;
};
}  // namespace QW
