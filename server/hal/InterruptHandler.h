#pragma once

#include <poll.h>

#include <string>

#include <log4cpp/Category.hh>

// One UIO device: re-enables its interrupt after each one and lets one thread wait for the next
// interrupt with a time-out, while any other thread can cancel the wait (Signal). A cancelled wait
// returns true like an interrupt; the caller tells them apart by its own state.
class InterruptHandler
{
public:
    explicit InterruptHandler(const std::string& path);
    ~InterruptHandler();
    InterruptHandler(const InterruptHandler&) = delete;
    InterruptHandler& operator=(const InterruptHandler&) = delete;

    // Opens the device and the cancel eventfd and enables the interrupt.
    bool Init();
    // Closes both descriptors; returns -1.
    int Uninit();
    // Unmasks the interrupt (writes the 32-bit value 1 to the device).
    bool EnableInterrupt();
    // Waits for an interrupt or a cancel, at most timeoutMs (-1: without limit). An interrupt is
    // re-enabled before the wait returns.
    bool WaitForInterrupt(int timeoutMs);
    // Wakes the current wait, or the next one when nobody waits yet.
    void Signal();
    // False when the device or the cancel eventfd could not be opened: every wait fails at once.
    bool IsValid() const { return m_IrqFd != -1 && m_EventFd != -1; }

private:
    void CloseAll();

    int m_IrqFd = -1;
    int m_EventFd = -1;
    std::string m_Path;
    pollfd m_PollFds[2] = {};
    log4cpp::Category& m_Log;
};
