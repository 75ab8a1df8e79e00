#pragma once

namespace QW
{
// A descriptor that a blocked wait polls beside the one it waits for, so another thread can end
// the wait at once (a close, a stop, a thread's cancel hook) instead of letting it run out. Without
// an eventfd (descriptors used up) it stays invalid and the waits only end at their time-out.
class CWakeEvent
{
public:
    CWakeEvent();
    ~CWakeEvent();
    CWakeEvent(const CWakeEvent&) = delete;
    CWakeEvent& operator=(const CWakeEvent&) = delete;

    // Makes the descriptor readable until Clear().
    void Signal() const;
    void Clear() const;
    int Fd() const { return m_Fd; }
    bool IsValid() const { return m_Fd >= 0; }

private:
    int m_Fd;
};
}  // namespace QW
