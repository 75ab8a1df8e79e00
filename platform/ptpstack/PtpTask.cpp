/*
 * Runs the protocol port behind one mutex and one worker thread. Callers' threads feed messages
 * and settings into m_Port; the master reports this yields gather in m_NewReports, move to
 * m_Reports through Queue and reach the callback from Pass on the worker, with the lock released.
 * Between reports the worker sleeps until the next master expires. A sending thread waits in
 * TakeFrame for a due Delay_Req or a stop. The order of calls is Open, Start, Stop, Close, and
 * ending a run waits until the worker has parked, unless the worker itself makes the call.
 */
#include "PtpTask.h"

#include "PtpClock.h"
#include "PtpLog.h"
#include "PtpStack.h"

#include <climits>

namespace PtpStack
{
namespace
{
uint32_t IpValue(const uint8_t ip[4])
{
    return static_cast<uint32_t>(ip[0]) << 24 | static_cast<uint32_t>(ip[1]) << 16 |
           static_cast<uint32_t>(ip[2]) << 8 | ip[3];
}

const char* KindText(ptp_master_event_e kind)
{
    switch (kind)
    {
        case PTP_MASTER_ADDED:
            return "added";
        case PTP_MASTER_REMOVED:
            return "removed";
        case PTP_MASTER_UPDATED:
            return "updated";
    }
    // Reached only by a value outside the three enumerators.
    return "?";
}
}  // namespace

PtpTask& PtpTask::Instance()
{
    // Never destroyed: a stack left open at exit must not be torn down under the threads that
    // still use it.
    static PtpTask* const instance = new PtpTask();
    return *instance;
}

// m_NewReports is a scratch list used under m_Mutex and emptied by Queue. Clearing keeps the
// reserved capacity, so handling a message normally allocates nothing for it.
PtpTask::PtpTask() : m_Thread(QW::CFunctor<bool()>(this, &PtpTask::Pass), "PtpStackTask")
{
    // No cancel hook: the thread is parked, all its work delivered, before Close cancels it.
    m_NewReports.reserve(2 * PtpPort::MAX_FOREIGN_MASTERS);
}

bool PtpTask::IsOpen() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Open;
}

int PtpTask::Open(const uint8_t mac1[6], const uint8_t mac2[6], const uint8_t ip1[4], const uint8_t ip2[4])
{
    if (mac1 == nullptr || mac2 == nullptr || ip1 == nullptr || ip2 == nullptr)
    {
        return PTP_ERR_INVALID;
    }
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_Open)
    {
        return PTP_ERR_BUSY;
    }
    // A new port object drops the masters, timing and settings of an earlier opening. The source
    // has to be set after this assignment, which would otherwise wipe it.
    m_Port = PtpPort();
    m_Port.SetSource(mac1, IpValue(ip1));
    std::copy(mac2, mac2 + 6, m_Port2Mac);
    std::copy(ip2, ip2 + 4, m_Port2Ip);
    m_Open = true;
    m_Running = false;
    // Counts the stops so far as already seen, so the first TakeFrame of this opening blocks
    // instead of returning 0 for an old stop.
    m_SenderStops = m_StopCount;
    m_OverflowLogged = false;
    ptp_log(4, "[LIBPTP](INFO) opened, port 1 %u.%u.%u.%u", ip1[0], ip1[1], ip1[2], ip1[3]);
    return PTP_OK;
}

int PtpTask::Start()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (!m_Open)
    {
        return PTP_ERR_NOT_RUNNING;
    }
    if (m_Running)
    {
        return PTP_OK;
    }
    m_Port.Start(QW::Clock::NowNs());
    m_Running = true;
    // Cleared before the thread runs, because EndLocked waits for it to become true again. The
    // worker's first pass needs m_Mutex and so cannot look at the port until Start is done.
    m_ThreadParked = false;
    if (!m_Thread.Run())
    {
        // Undoes the start. No pass will run to park the thread, so the flag is set here, and a
        // port that has just started knows no masters to report.
        m_Port.Stop(nullptr);
        m_Running = false;
        m_ThreadParked = true;
        ptp_log(2, "[LIBPTP](ERROR) the stack's thread did not start");
        return PTP_ERR_NOT_RUNNING;
    }
    ptp_log(4, "[LIBPTP](INFO) started, domain %u", m_Port.Domain());
    return PTP_OK;
}

int PtpTask::Stop()
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    if (m_Running)
    {
        EndLocked(lock, true);
        ptp_log(4, "[LIBPTP](INFO) stopped");
    }
    else
    {
        // The count moves even with nothing running, so a sender blocked in TakeFrame still
        // returns once.
        ++m_StopCount;
        m_SendWake.notify_all();
    }
    return PTP_OK;
}

int PtpTask::Close()
{
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        if (!m_Open)
        {
            return PTP_OK;
        }
        if (m_Running)
        {
            EndLocked(lock, false);
        }
        ++m_StopCount;
        m_SendWake.notify_all();
        m_Open = false;
        // Cleared after EndLocked, whose wait has let a callback in progress finish unless that
        // callback is the caller.
        m_Callback = nullptr;
        m_CallbackContext = nullptr;
        m_Reports.clear();
        ptp_log(4, "[LIBPTP](INFO) closed");
    }
    // Outside the lock: the thread's last pass takes it.
    m_Thread.Cancel();
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (OnTaskThread())
    {
        return PTP_OK;  // a callback closed the stack: its thread ends after this pass
    }
    // Thread ids can be reused once a thread has ended, so a stale one could make OnTaskThread
    // mistake a later caller for the worker.
    m_TaskThreadId = std::thread::id();
    return PTP_OK;
}

// Called with m_Mutex held and the port running. The wait at the end releases the mutex so that
// the worker can take it, which means other calls may get in before this returns.
void PtpTask::EndLocked(std::unique_lock<std::mutex>& lock, bool reportRemovals)
{
    PtpPort::Reports_t removals;
    m_Port.Stop(reportRemovals ? &removals : nullptr);
    m_Running = false;
    ++m_StopCount;
    m_SendWake.notify_all();
    if (reportRemovals)
    {
        // The worker delivers one report per pass and parks only when the queue is empty: with
        // three removals queued and nothing else, three passes deliver and the fourth parks.
        Queue(removals);
    }
    else
    {
        // Also drops reports queued earlier and not yet delivered.
        m_Reports.clear();
    }
    // Needed even when nothing was queued: with no master known the worker sleeps without a
    // deadline and would not notice that m_Running is false.
    m_TaskWake.NotifyAll();
    // The removals are delivered before the stop returns, so no report comes after it; a
    // callback that stops the stack itself cannot wait for its own thread.
    if (!OnTaskThread())
    {
        // The caller must not hold a lock that the master callback takes, or the two would wait
        // for each other.
        m_Idle.wait(lock, [this] { return m_ThreadParked; });
    }
}

bool PtpTask::OnTaskThread() const { return std::this_thread::get_id() == m_TaskThreadId; }

// Call with m_Mutex held. The list passed in comes back empty whether its reports were queued or
// dropped, so m_NewReports is ready for its next use.
void PtpTask::Queue(PtpPort::Reports_t& reports)
{
    bool queued = false;
    for (const PtpPort::Report_t& report : reports)
    {
        // When the queue is full the older reports stay and the new one is dropped. The error is
        // logged once per opening, as Open resets the flag.
        if (m_Reports.size() >= MAX_QUEUED_REPORTS)
        {
            if (!m_OverflowLogged)
            {
                ptp_log(2, "[LIBPTP](ERROR) master reports are not taken: later ones are dropped");
                m_OverflowLogged = true;
            }
            continue;
        }
        m_Reports.push_back(report);
        queued = true;
    }
    reports.clear();
    if (queued)
    {
        m_TaskWake.NotifyAll();
    }
}

void PtpTask::WakeThread() { m_TaskWake.NotifyAll(); }

// Each call either delivers one report and returns true, or marks the thread parked and returns
// false.
bool PtpTask::Pass()
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    m_TaskThreadId = std::this_thread::get_id();
    // Waiting reports end the loop before any expiry is looked at, and a stop ends it through
    // m_Running.
    while (m_Reports.empty() && m_Running)
    {
        const int before = m_Port.State();
        const uint64_t next = m_Port.NextExpiryNs();
        const uint64_t now = QW::Clock::NowNs();
        // With no master known, next is UINT64_MAX and this does not hold.
        if (now >= next)
        {
            m_Port.Expire(now, m_NewReports);
            Queue(m_NewReports);
            if (before != m_Port.State())
            {
                ptp_log(4, "[LIBPTP](INFO) port state %d -> %d", before, m_Port.State());
            }
            // Goes back to the loop's condition, since the expiry may just have queued reports,
            // and otherwise works out a new deadline.
            continue;
        }
        // Tells Receive how long the worker means to sleep. If it sleeps until 5000 and a message
        // brings the next expiry to 4000, Receive wakes it to wait anew.
        m_WakeAtNs = next;
        if (next == UINT64_MAX)
        {
            m_TaskWake.Wait(lock);
        }
        else
        {
            m_TaskWake.WaitUntil(lock, next);
        }
        m_WakeAtNs = UINT64_MAX;
    }
    // Comes before the parking below, so reports still queued at a stop are delivered first.
    if (!m_Reports.empty())
    {
        PtpPort::Report_t report = m_Reports.front();
        m_Reports.pop_front();
        // Callback and context are copied together under the lock, so a concurrent
        // SetMasterCallback cannot pair one with the other's successor.
        const ptp_master_callback_fn callback = m_Callback;
        void* const context = m_CallbackContext;
        m_Delivering = true;
        // The callback may call back into the stack, which takes m_Mutex; holding it here would
        // deadlock.
        lock.unlock();
        ptp_log(4, "[LIBPTP](INFO) master %02x%02x%02x.%02x%02x.%02x%02x%02x domain %u %s",
                report.master.clockIdentity[0], report.master.clockIdentity[1], report.master.clockIdentity[2],
                report.master.clockIdentity[3], report.master.clockIdentity[4], report.master.clockIdentity[5],
                report.master.clockIdentity[6], report.master.clockIdentity[7], report.master.domainNumber,
                KindText(report.kind));
        if (callback != nullptr)
        {
            callback(context, report.master, report.kind);
        }
        lock.lock();
        m_Delivering = false;
        // Wakes a SetMasterCallback that waits for this delivery to end.
        m_Idle.notify_all();
        return true;
    }
    m_ThreadParked = true;
    m_Idle.notify_all();
    return false;
}

int PtpTask::SetSourceIp(const uint8_t ip[4])
{
    if (ip == nullptr)
    {
        return PTP_ERR_INVALID;
    }
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (!m_Open)
    {
        return PTP_ERR_NOT_RUNNING;
    }
    // SetSource takes both addresses at once, so the MAC in force is handed back with the new IP.
    m_Port.SetSource(m_Port.SourceMac(), IpValue(ip));
    return PTP_OK;
}

int PtpTask::SetSourceMac(const uint8_t mac[6])
{
    if (mac == nullptr)
    {
        return PTP_ERR_INVALID;
    }
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (!m_Open)
    {
        return PTP_ERR_NOT_RUNNING;
    }
    m_Port.SetSource(mac, m_Port.SourceIp());
    return PTP_OK;
}

int PtpTask::SetDomain(uint8_t domain)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // An open stack is not enough: the setting is taken only between Start and Stop.
    if (!m_Running)
    {
        return PTP_ERR_NOT_RUNNING;
    }
    if (!m_Port.SetDomain(domain, QW::Clock::NowNs(), m_NewReports))
    {
        ptp_log(2, "[LIBPTP](ERROR) domain %u refused: the profile's domains are 0 to %u", domain,
                PtpPort::MAX_DOMAIN);
        return PTP_ERR_INVALID;
    }
    // A change of domain can change master records, and those reports must reach the worker.
    Queue(m_NewReports);
    ptp_log(4, "[LIBPTP](INFO) domain %u", domain);
    return PTP_OK;
}

int PtpTask::SetLogAnnounceInterval(int8_t logInterval)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (!m_Running)
    {
        return PTP_ERR_NOT_RUNNING;
    }
    if (!m_Port.SetLogAnnounceInterval(logInterval, QW::Clock::NowNs(), m_NewReports))
    {
        ptp_log(2, "[LIBPTP](ERROR) log announce interval %d refused: it must lie in %d to %d", logInterval,
                PtpPort::MIN_LOG_ANNOUNCE_INTERVAL, PtpPort::MAX_LOG_ANNOUNCE_INTERVAL);
        return PTP_ERR_INVALID;
    }
    Queue(m_NewReports);
    WakeThread();  // the expiry times moved
    ptp_log(4, "[LIBPTP](INFO) log announce interval %d", logInterval);
    return PTP_OK;
}

int PtpTask::SetMasterCallback(ptp_master_callback_fn callback, void* context)
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    m_Callback = callback;
    m_CallbackContext = context;
    // Once this returns, the callback replaced is no longer running (unless it made this call).
    if (!OnTaskThread())
    {
        // The new callback is already stored, so later deliveries use it while this waits for the
        // current one. The caller must not hold a lock that the old callback needs.
        m_Idle.wait(lock, [this] { return !m_Delivering; });
    }
    return PTP_OK;
}

int PtpTask::Receive(const uint8_t* message, uint32_t length, uint32_t port, uint32_t srcIp)
{
    if (message == nullptr || port != 0)
    {
        return PTP_ERR_INVALID;
    }
    // The receive time stamp comes first: everything after it only delays it.
    const int64_t localNs = NowRealtimeNs();
    Message_t parsed;
    // Parsing touches no shared state, so it runs before the lock is taken and does not hold up
    // the other threads.
    const Parse_e parse = ParseMessage(message, length, parsed);
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Tested before the parse result, so a malformed message to a stopped stack gives
    // PTP_ERR_NOT_RUNNING.
    if (!m_Running)
    {
        return PTP_ERR_NOT_RUNNING;
    }
    if (parse != Parse_e::OK)
    {
        ptp_log(6, "[LIBPTP](DEBUG) message of %u bytes from %u.%u.%u.%u refused: %s", length, srcIp >> 24,
                (srcIp >> 16) & 0xFF, (srcIp >> 8) & 0xFF, srcIp & 0xFF, ParseText(parse));
        return PTP_ERR_MALFORMED;
    }
    const int before = m_Port.State();
    m_Port.Handle(parsed, srcIp, localNs, QW::Clock::NowNs(), m_NewReports);
    Queue(m_NewReports);
    if (before != m_Port.State())
    {
        ptp_log(4, "[LIBPTP](INFO) port state %d -> %d", before, m_Port.State());
    }
    // A later expiry needs no wake: the worker wakes at its old deadline, finds nothing due and
    // sleeps again.
    if (m_Port.NextExpiryNs() < m_WakeAtNs)
    {
        WakeThread();
    }
    if (m_Port.DelayReqDue())
    {
        m_SendWake.notify_all();
    }
    return PTP_OK;
}

int PtpTask::TakeFrame(uint8_t* buffer, uint32_t* length)
{
    if (buffer == nullptr || length == nullptr)
    {
        return 0;
    }
    std::unique_lock<std::mutex> lock(m_Mutex);
    for (;;)
    {
        // Tested first on each turn, so a closed stack hands out no frame.
        if (!m_Open)
        {
            return 0;
        }
        if (m_Running && m_Port.DelayReqDue())
        {
            // The send time stamp: the frame leaves now.
            const size_t frameLength =
                m_Port.TakeDelayReq(buffer, MAX_FRAME_LENGTH, NowRealtimeNs(), QW::Clock::NowNs());
            // A length of 0 means no frame was built; the call then goes on to the stop check and
            // sleeps.
            if (frameLength > 0)
            {
                *length = static_cast<uint32_t>(frameLength);
                return 1;
            }
        }
        // A stop releases the sender once, so that an owner pausing its sending thread around a
        // stop never waits on this call; otherwise the call sleeps until there is something to do.
        if (m_SenderStops != m_StopCount)
        {
            // Takes over the whole count, so several stops release the sender once: a count that
            // went from 3 to 5 gives one return of 0.
            m_SenderStops = m_StopCount;
            return 0;
        }
        // The loop tests everything again after waking, so a spurious wake or a notification
        // without a frame does no harm.
        m_SendWake.wait(lock);
    }
}

int PtpTask::GetState(int* state)
{
    if (state == nullptr)
    {
        return PTP_ERR_INVALID;
    }
    int current;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (!m_Running)
        {
            return PTP_ERR_NOT_RUNNING;
        }
        // Copied under the lock, so that writing the result and logging happen outside it.
        current = m_Port.State();
    }
    *state = current;
    ptp_log(5, "[LIBPTP](DEBUG)   *p_state = %d\n", current);
    return PTP_OK;
}

int PtpTask::GetSampleOffset(int32_t* seconds, int32_t* nanoseconds)
{
    if (seconds == nullptr || nanoseconds == nullptr)
    {
        return PTP_ERR_INVALID;
    }
    PtpNs_t offset;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (!m_Port.HasOffset())
        {
            return PTP_ERR_NO_SAMPLE;
        }
        offset = m_Port.Offset();
    }
    // Whole seconds and the rest, both with the offset's sign; beyond 68 years it saturates.
    PtpNs_t whole = offset / NS_PER_S;
    // Integer division truncates toward zero and the remainder takes the dividend's sign, so -2.25
    // s gives -2 and -250000000.
    PtpNs_t rest = offset % NS_PER_S;
    if (whole > INT32_MAX || whole < INT32_MIN)
    {
        // An offset of 3000000000 s becomes 2147483647 s with the largest rest below a second. The
        // clamped value keeps its sign, so the test for the rest still picks the right side.
        whole = whole > 0 ? INT32_MAX : INT32_MIN;
        rest = whole > 0 ? NS_PER_S - 1 : -(NS_PER_S - 1);
    }
    *seconds = static_cast<int32_t>(whole);
    *nanoseconds = static_cast<int32_t>(rest);
    return PTP_OK;
}
}  // namespace PtpStack
