#pragma once

#include <atomic>

#include "CSemaphore.h"

// The stop handshake between a sender and the callback chain it has scheduled: the stopping thread
// clears the continue flag and waits; the chain's next callback sees the flag, sends nothing more
// and, once none of its callbacks is pending, notifies.
class Serializer
{
public:
    Serializer() = default;
    Serializer(const Serializer&) = delete;
    Serializer& operator=(const Serializer&) = delete;

    bool Continue() const { return m_Continue.load(); }
    // Clears the continue flag, then waits for Notify.
    void Wait();
    void Notify();
    // Drops a signal left from an earlier stop, so it never releases a later Wait early, and lets
    // the chain go on again.
    void Reset();

private:
    QW::CSemaphore m_Semaphore{0};
    std::atomic<bool> m_Continue{true};
};
