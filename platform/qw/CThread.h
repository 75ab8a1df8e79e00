#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "CFunctor.h"

namespace QW
{
// A named thread that runs its body again and again: a body that returns true is called again at
// once, one that returns false (or throws, which is logged) parks the thread until the next Run().
//
// Pause() stops further passes without waiting for the pass in progress; PauseAndWait() also waits
// for it. Cancel() ends the thread: it never kills it, so a body blocked in a system call must be
// woken by the owner. The cancel hook is that wake path: Cancel() runs it after marking the end and
// before it waits, and the hook closes the descriptor, signals the stop eventfd or posts the
// semaphore the body waits on. Cancel() therefore waits no longer than the body takes to return
// once woken. A body that sleeps with Sleep() is not woken; it returns after its sleep.
//
// Policy: 0 normal, 1 FIFO, 2 round robin (the Linux numbers). For 1 and 2 `priority` is the
// real-time priority; for 0 a positive `priority` lowers the nice value to minus it. When real
// time is not allowed (switched off, or refused by the system) the thread runs at policy 0.
class CThread
{
public:
    CThread(const CFunctor<bool()>& body, const std::string& name, int priority = 0, int policy = 0);
    ~CThread();
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    // Starts the thread (again after Cancel), or resumes it after Pause or a false return.
    bool Run();
    void Pause();
    void PauseAndWait();
    void Cancel();
    void SetCancelHook(const CFunctor<void()>& hook);
    bool IsValid() const;
    bool SetAffinity(int cpu);

    const std::string& GetName() const { return m_Name; }

    static int GetPriority();
    static int GetPolicy();
    static int GetHighestPriority();
    static int GetValidPriority(int priority);
    static void Sleep(uint32_t ms);
    static void SleepUs(uint32_t us);

    // Off in tests and on the simulated board: real-time requests then run at policy 0.
    static void SetRealtimeAllowed(bool allowed);
    static bool IsRealtimeAllowed();

    // A one-shot worker that the caller joins. A real-time caller gives the worker its policy at
    // real-time priority `priority`; otherwise the worker runs at policy 0 with nice -`priority`.
    static std::thread StartWorker(const CFunctor<void()>& routine, int priority);

private:
    void Main();
    bool OnOwnThread() const;  // m_Mutex held

    const CFunctor<bool()> m_Body;
    const std::string m_Name;
    const int m_Priority;
    const int m_Policy;

    std::mutex m_LifeMutex;  // orders Run and Cancel from other threads (start, join)

    mutable std::mutex m_Mutex;  // guards everything below
    std::condition_variable m_Changed;
    std::thread m_Thread;
    std::thread::id m_ThreadId;
    CFunctor<void()> m_CancelHook;
    int m_Affinity = -1;
    bool m_Paused = false;
    bool m_CancelRequested = false;
    bool m_InPass = false;
    bool m_Exited = false;
    uint64_t m_RunCount = 0;           // Run() calls; a false return parks until it moves
    uint64_t m_ParkedAt = UINT64_MAX;  // m_RunCount when a body returned false
    uint64_t m_PassesDone = 0;         // lets PauseAndWait see the end of the pass it waits for
};
}  // namespace QW
