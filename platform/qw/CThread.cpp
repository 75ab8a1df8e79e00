/*
 * Runs a body on its own thread in a loop of passes that other threads steer through flags and
 * counters under m_Mutex, with m_Changed announcing changes. Run() starts the thread or moves
 * m_RunCount, and Main() sleeps until that count differs from the one it parked at and no pause is
 * set. Cancel() marks the end, calls the hook and joins. Calls from other threads take m_LifeMutex
 * before m_Mutex in Run() and Cancel(), so starts and joins never overlap. Scheduling, name and
 * affinity are applied by the new thread to itself before its first pass, and a refusal is logged
 * without stopping it.
 */
#include "CThread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <exception>
#include <system_error>

#include <log4cpp/Category.hh>

#include "Clock.h"

namespace QW
{
namespace
{
log4cpp::Category& Log()
{
    static log4cpp::Category& category = log4cpp::Category::getInstance("qw.thread");
    return category;
}

std::atomic<bool> s_RealtimeAllowed{true};
std::atomic<bool> s_RealtimeRefusalLogged{false};

// The first refusal is worth an info line; the rest say nothing new.
void LogRealtimeRefused(const std::string& name, const char* why)
{
    // The exchange tests and sets in one step, so of two threads refused at the same moment just
    // one writes the info line.
    if (!s_RealtimeRefusalLogged.exchange(true))
    {
        Log().info("real-time scheduling not available (%s): thread \"%s\" and later ones run at normal policy",
                   why, name.c_str());
    }
    else
    {
        Log().debug("thread \"%s\" runs at normal policy (%s)", name.c_str(), why);
    }
}

// Applied by the new thread to itself before its first pass.
void ApplyScheduling(const std::string& name, int priority, int policy)
{
    if (policy == SCHED_FIFO || policy == SCHED_RR)
    {
        if (!s_RealtimeAllowed.load())
        {
            LogRealtimeRefused(name, "switched off");
            return;
        }
        sched_param param{};
        // Clamped because the kernel refuses values outside the policy's range: with Linux's 1 to
        // 99, a priority of 0 becomes 1 and 150 becomes 99.
        param.sched_priority =
            std::clamp(priority, sched_get_priority_min(policy), sched_get_priority_max(policy));
        // The pthread call returns its error code and leaves errno alone, hence strerror(rc) here
        // but errno after setpriority below.
        const int rc = pthread_setschedparam(pthread_self(), policy, &param);
        if (rc != 0)
        {
            LogRealtimeRefused(name, std::strerror(rc));
        }
        return;
    }
    if (policy != SCHED_OTHER)
    {
        Log().warn("thread \"%s\": unknown policy %d, runs at normal policy", name.c_str(), policy);
        return;
    }
    // Priority 5 gives nice -5 and 25 stops at -20, the lowest nice value; zero or less leaves the
    // nice value as inherited. Linux keeps nice per thread, so the thread id confines the change
    // to this thread.
    if (priority > 0)
    {
        const int nice = -std::min(priority, 20);
        if (setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), nice) != 0)
        {
            Log().debug("thread \"%s\": nice %d refused: %s", name.c_str(), nice, std::strerror(errno));
        }
    }
}

bool CpuExists(int cpu)
{
    const long count = sysconf(_SC_NPROCESSORS_CONF);
    // The CPU_SETSIZE bound keeps CPU_SET inside the fixed-size cpu_set_t. With 4 configured CPUs,
    // 0 to 3 pass.
    return cpu >= 0 && cpu < count && cpu < CPU_SETSIZE;
}

bool ApplyAffinity(pthread_t thread, int cpu, const std::string& name)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    const int rc = pthread_setaffinity_np(thread, sizeof(set), &set);
    if (rc != 0)
    {
        Log().debug("thread \"%s\": affinity to CPU %d refused: %s", name.c_str(), cpu, std::strerror(rc));
        return false;
    }
    return true;
}

// Runs a body; an exception that leaves it is logged and counts as false.
template <class F>
bool CallCaught(const std::string& name, F&& body)
{
    // An exception that escaped a std::thread's function would end the whole process through
    // std::terminate.
    try
    {
        return body();
    }
    catch (const std::exception& e)
    {
        Log().error("thread \"%s\": exception left the body: %s", name.c_str(), e.what());
    }
    catch (...)
    {
        Log().error("thread \"%s\": unknown exception left the body", name.c_str());
    }
    return false;
}

// Without the cut, pthread_setname_np rejects a longer name and the thread keeps its old one.
void ApplyName(const std::string& name)
{
    if (!name.empty())
    {
        // The kernel keeps 15 bytes; the object keeps the whole name.
        pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
    }
}
}  // namespace

CThread::CThread(const CFunctor<bool()>& body, const std::string& name, int priority, int policy)
    : m_Body(body), m_Name(name), m_Priority(priority), m_Policy(policy)
{
}

CThread::~CThread()
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (OnOwnThread())
        {
            // Nobody can join a thread from itself; it ends after this pass without its object.
            Log().error("thread \"%s\" destroyed from its own body", m_Name.c_str());
            m_CancelRequested = true;
            m_Thread.detach();
            return;
        }
    }
    // Joins before the members go away, since Main() uses them up to its last step. The lock above
    // is released by now because Cancel() takes m_Mutex itself.
    Cancel();
}

bool CThread::OnOwnThread() const
{
    return m_ThreadId == std::this_thread::get_id();
}

bool CThread::Run()
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (OnOwnThread())
        {
            // Called from inside the body, this makes the count differ from the pass's starting
            // value, so another pass follows even if the body returns false. It must not reach
            // m_LifeMutex, which a Cancel() elsewhere may hold while it joins this thread.
            ++m_RunCount;
            m_Paused = false;
            return true;
        }
    }
    std::lock_guard<std::mutex> life(m_LifeMutex);
    std::unique_lock<std::mutex> lock(m_Mutex);
    if (m_Thread.joinable())
    {
        if (!m_CancelRequested)
        {
            ++m_RunCount;
            m_Paused = false;
            m_Changed.notify_all();
            return true;
        }
        // It cancelled itself: collect it, then start afresh.
        std::thread ended = std::move(m_Thread);
        // The ending thread needs m_Mutex to leave Main(), so joining with it held would deadlock.
        // m_LifeMutex stays held, which keeps another Run() from starting a second thread
        // meanwhile.
        lock.unlock();
        ended.join();
        lock.lock();
    }
    m_CancelRequested = false;
    m_Paused = false;
    m_InPass = false;
    m_Exited = false;
    ++m_RunCount;
    // No run count reaches this value in practice, so a fresh thread is not taken for a parked one
    // and makes its first pass.
    m_ParkedAt = UINT64_MAX;
    try
    {
        // Main() first takes m_Mutex, still held here, so it cannot look at the state before
        // m_Thread is assigned. If the start fails, m_Thread stays unjoinable and a later Run()
        // tries again.
        m_Thread = std::thread(&CThread::Main, this);
    }
    catch (const std::system_error& e)
    {
        Log().error("thread \"%s\" cannot start: %s", m_Name.c_str(), e.what());
        return false;
    }
    return true;
}

void CThread::Main()
{
    int affinity;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_ThreadId = std::this_thread::get_id();
        affinity = m_Affinity;
    }
    ApplyName(m_Name);
    ApplyScheduling(m_Name, m_Priority, m_Policy);
    if (affinity >= 0)
    {
        ApplyAffinity(pthread_self(), affinity, m_Name);
    }

    std::unique_lock<std::mutex> lock(m_Mutex);
    while (true)
    {
        m_Changed.wait(lock, [this] { return m_CancelRequested || (!m_Paused && m_ParkedAt != m_RunCount); });
        // Checked before anything else, so a cancel also wins over a pause or a run still waiting
        // to be served.
        if (m_CancelRequested)
        {
            break;
        }
        // Example: the first Run() makes the count 1; a false return parks at 1 and the wait holds
        // until Run() makes it 2. If that Run() came during the pass, 1 is already different from
        // 2 and the loop goes on.
        const uint64_t runAtStart = m_RunCount;
        m_InPass = true;
        // The body runs unlocked so that it, and other threads, can call Run(), Pause() or
        // Cancel() meanwhile.
        lock.unlock();
        const bool again = CallCaught(m_Name, [this] { return m_Body(); });
        lock.lock();
        m_InPass = false;
        ++m_PassesDone;
        if (!again)
        {
            m_ParkedAt = runAtStart;  // a Run() during the pass moved m_RunCount and keeps it going
        }
        m_Changed.notify_all();
    }
    m_Exited = true;
    // The system may give a finished thread's id to a new one, which OnOwnThread() would then
    // mistake for this thread.
    m_ThreadId = std::thread::id();
    m_Changed.notify_all();
}

void CThread::Pause()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Needs no notify: a pause can only make Main()'s wait condition false, never true.
    m_Paused = true;
}

void CThread::PauseAndWait()
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    m_Paused = true;
    // On its own thread the wait would be for a pass that cannot end until this call returns.
    if (OnOwnThread() || !m_InPass)
    {
        return;
    }
    // The pass is told by its number, not by m_InPass, because a Run() could begin the next pass
    // before this waiter wakes and m_InPass would read true again.
    const uint64_t pass = m_PassesDone;
    m_Changed.wait(lock, [&] { return m_PassesDone != pass || m_Exited; });
}

void CThread::Cancel()
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (OnOwnThread())
        {
            m_CancelRequested = true;
            return;
        }
    }
    std::lock_guard<std::mutex> life(m_LifeMutex);
    CFunctor<void()> hook;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (!m_Thread.joinable())
        {
            return;
        }
        // Set before the hook runs, so a body woken by it finds the loop ending once it returns.
        m_CancelRequested = true;
        hook = m_CancelHook;
        m_Changed.notify_all();
    }
    // Called without m_Mutex, so the body can finish its pass, but with m_LifeMutex held: a hook
    // must not call Run() or Cancel() on this object.
    if (hook)
    {
        hook();
    }
#ifndef NDEBUG
    {
        // Real time on purpose: this reports a body without a wake path, it changes nothing.
        std::unique_lock<std::mutex> lock(m_Mutex);
        if (!m_Changed.wait_for(lock, std::chrono::seconds(2), [this] { return m_Exited; }))
        {
            Log().warn("cancel of thread \"%s\" has waited more than 2 s for its body", m_Name.c_str());
        }
    }
#endif
    std::thread ended;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // Moving the handle out lets the join run without m_Mutex and leaves m_Thread unjoinable,
        // so a second Cancel() returns early and Run() starts anew.
        ended = std::move(m_Thread);
    }
    ended.join();
}

void CThread::SetCancelHook(const CFunctor<void()>& hook)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_CancelHook = hook;
}

bool CThread::IsValid() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Also true while the thread is paused or parked.
    return m_Thread.joinable() && !m_CancelRequested;
}

bool CThread::SetAffinity(int cpu)
{
    if (!CpuExists(cpu))
    {
        Log().debug("thread \"%s\": no CPU %d on this machine, affinity ignored", m_Name.c_str(), cpu);
        return false;
    }
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Affinity = cpu;
    // An unset id means Main() has not yet read m_Affinity, so storing it is enough.
    if (m_Thread.joinable() && !m_Exited && m_ThreadId != std::thread::id())
    {
        return ApplyAffinity(m_Thread.native_handle(), cpu, m_Name);
    }
    return true;  // applied when the thread starts
}

int CThread::GetPriority()
{
    int policy = SCHED_OTHER;
    sched_param param{};
    if (pthread_getschedparam(pthread_self(), &policy, &param) != 0)
    {
        return 0;
    }
    // Describes the calling thread, not a CThread object; a nice value is not reported and gives
    // 0.
    return (policy == SCHED_FIFO || policy == SCHED_RR) ? param.sched_priority : 0;
}

int CThread::GetPolicy()
{
    int policy = SCHED_OTHER;
    sched_param param{};
    if (pthread_getschedparam(pthread_self(), &policy, &param) != 0)
    {
        return SCHED_OTHER;
    }
    return policy;
}

int CThread::GetHighestPriority()
{
    return sched_get_priority_max(SCHED_FIFO);
}

// The range follows the caller's policy: 50 stays 50 under FIFO but becomes 19 at normal policy,
// where -3 becomes 0.
int CThread::GetValidPriority(int priority)
{
    const int policy = GetPolicy();
    if (policy == SCHED_FIFO || policy == SCHED_RR)
    {
        return std::clamp(priority, sched_get_priority_min(policy), sched_get_priority_max(policy));
    }
    return std::clamp(priority, 0, 19);
}

void CThread::Sleep(uint32_t ms)
{
    // Under the manual clock this returns once the clock is advanced past the deadline.
    Clock::SleepMs(ms);
}

void CThread::SleepUs(uint32_t us)
{
    Clock::SleepUs(us);
}

void CThread::SetRealtimeAllowed(bool allowed)
{
    s_RealtimeAllowed.store(allowed);
}

bool CThread::IsRealtimeAllowed()
{
    return s_RealtimeAllowed.load();
}

std::thread CThread::StartWorker(const CFunctor<void()>& routine, int priority)
{
    const int callerPolicy = GetPolicy();
    const bool realtime = (callerPolicy == SCHED_FIFO || callerPolicy == SCHED_RR) && IsRealtimeAllowed();
    try
    {
        // Captured by value because StartWorker() may return before the worker reads them.
        return std::thread([routine, priority, realtime, callerPolicy] {
            ApplyScheduling("worker", priority, realtime ? callerPolicy : SCHED_OTHER);
            CallCaught("worker", [&] {
                routine();
                return true;
            });
        });
    }
    catch (const std::system_error& e)
    {
        Log().error("worker thread cannot start: %s", e.what());
        // This thread is not joinable, so a caller must test joinable() before join(), which would
        // throw.
        return std::thread();
    }
}
}  // namespace QW
