#pragma once

// A descriptor that a blocked wait polls beside the one it waits for, so another thread can end
// the wait at once (a close, a stop) instead of letting it run out. Without an eventfd (descriptors
// used up) it stays invalid and the waits only end at their time-out.
class WakeEvent
{
public:
    WakeEvent();
    ~WakeEvent();
    WakeEvent(const WakeEvent&) = delete;
    WakeEvent& operator=(const WakeEvent&) = delete;

    // Makes the descriptor readable until Clear().
    void Signal() const;
    void Clear() const;
    int fd() const { return m_Fd; }
    bool isValid() const { return m_Fd >= 0; }

private:
    int m_Fd;
};
