#include "CSchedule.h"

#include <atomic>
#include <exception>
#include <vector>

#include <log4cpp/Category.hh>

namespace QW
{
namespace
{
log4cpp::Category& Log()
{
    static log4cpp::Category& category = log4cpp::Category::getInstance("qw.schedule");
    return category;
}

constexpr uint64_t NsPerMs = 1000000u;
}  // namespace

// One event. Its plain fields belong to the schedule's lock; the flags are atomic so a handle
// can still answer after the schedule is gone.
struct CSchedule::Record
{
    std::weak_ptr<Core> core;
    CFunctor<void()> fn;  // emptied once the event can run no more, so what it holds is let go
    uint64_t periodNs = 0;
    bool repeat = false;
    uint64_t dueNs = 0;
    uint64_t seq = 0;  // order of adding: breaks ties between equal due times
    bool queued = false;
    std::atomic<bool> cancelled{false};
    std::atomic<bool> finished{false};  // a one-shot that started, or released by the schedule
};

// The schedule's state, shared with the records so a handle can outlive the schedule.
struct CSchedule::Core
{
    using Key = std::pair<uint64_t, uint64_t>;  // due time, order of adding

    CMutex mutex;  // guards the queue, the records' plain fields and the state below
    CSemaphore wake{0};
    std::map<Key, std::shared_ptr<Record>> queue;
    uint64_t nextSeq = 0;
    bool shuttingDown = false;
    bool running = false;
    uint64_t runsDone = 0;
    std::thread::id runningThread;
    Clock::CCondition runEnded;  // for Flush
};

void CSchedule::CEvent::Cancel()
{
    if (!m_Record)
    {
        return;
    }
    Record& record = *m_Record;
    std::shared_ptr<Core> core = record.core.lock();
    if (!core)
    {
        return;  // the schedule released every event when it ended
    }
    CFunctor<void()> released;  // let go of outside the lock: its captures may do anything
    CMutex::Guard guard(core->mutex);
    if (record.finished.load() || record.cancelled.load())
    {
        return;
    }
    record.cancelled.store(true);
    if (record.queued)
    {
        core->queue.erase(Core::Key(record.dueNs, record.seq));
        record.queued = false;
    }
    released = record.fn;
    record.fn = CFunctor<void()>();
    guard.Unlock();
}

bool CSchedule::CEvent::IsPending() const
{
    return m_Record && !m_Record->cancelled.load() && !m_Record->finished.load();
}

CSchedule::CSchedule() : m_Core(std::make_shared<Core>()) {}

CSchedule::~CSchedule()
{
    std::vector<CFunctor<void()>> released;
    {
        CMutex::Guard guard(m_Core->mutex);
        m_Core->shuttingDown = true;
        for (auto& entry : m_Core->queue)
        {
            Record& record = *entry.second;
            record.queued = false;
            record.finished.store(true);
            released.push_back(record.fn);
            record.fn = CFunctor<void()>();
        }
        m_Core->queue.clear();
    }
    released.clear();
    m_Core.reset();
}

CSchedule::CEvent CSchedule::AddEvent(const CFunctor<void()>& fn, uint32_t delayMs, bool repeat)
{
    auto record = std::make_shared<Record>();
    record->core = m_Core;
    record->fn = fn;
    record->periodNs = static_cast<uint64_t>(delayMs) * NsPerMs;
    record->repeat = repeat;
    {
        CMutex::Guard guard(m_Core->mutex);
        // Read under the lock, so a later add never gets an earlier due time than an earlier add.
        record->dueNs = Clock::NowNs() + record->periodNs;
        record->seq = m_Core->nextSeq++;
        record->queued = true;
        m_Core->queue.emplace(Core::Key(record->dueNs, record->seq), record);
    }
    m_Core->wake.Signal();
    return CEvent(record);
}

bool CSchedule::ProcessSchedule()
{
    Core& core = *m_Core;
    bool haveEvent;
    uint64_t earliestNs = 0;
    {
        CMutex::Guard guard(core.mutex);
        if (core.shuttingDown)
        {
            return false;
        }
        haveEvent = !core.queue.empty();
        if (haveEvent)
        {
            earliestNs = core.queue.begin()->first.first;
        }
    }
    // An add after the look above has signalled the semaphore, so the wait cannot miss it.
    if (!haveEvent)
    {
        core.wake.Wait();
    }
    else if (earliestNs > Clock::NowNs())
    {
        core.wake.WaitUntil(earliestNs);
    }
    while (core.wake.TryWait())
    {
    }

    std::vector<std::shared_ptr<Record>> due;
    {
        CMutex::Guard guard(core.mutex);
        if (core.shuttingDown)
        {
            return false;
        }
        const uint64_t now = Clock::NowNs();
        while (!core.queue.empty() && core.queue.begin()->first.first <= now)
        {
            auto first = core.queue.begin();
            first->second->queued = false;
            due.push_back(first->second);
            core.queue.erase(first);
        }
    }

    for (size_t i = 0; i < due.size(); ++i)
    {
        Record& record = *due[i];
        CFunctor<void()> fn;
        {
            CMutex::Guard guard(core.mutex);
            if (core.shuttingDown)
            {
                // These were taken off the queue and will never run now.
                std::vector<CFunctor<void()>> released;
                for (size_t j = i; j < due.size(); ++j)
                {
                    due[j]->finished.store(true);
                    released.push_back(due[j]->fn);
                    due[j]->fn = CFunctor<void()>();
                }
                guard.Unlock();
                return false;
            }
            if (record.cancelled.load())
            {
                continue;
            }
            fn = record.fn;
            if (!record.repeat)
            {
                record.finished.store(true);
                record.fn = CFunctor<void()>();
            }
            core.running = true;
            core.runningThread = std::this_thread::get_id();
        }
        try
        {
            fn();
        }
        catch (const std::exception& e)
        {
            Log().error("exception left a schedule event: %s", e.what());
        }
        catch (...)
        {
            Log().error("unknown exception left a schedule event");
        }
        {
            CMutex::Guard guard(core.mutex);
            core.running = false;
            core.runningThread = std::thread::id();
            ++core.runsDone;
            core.runEnded.NotifyAll();
            if (record.repeat && !record.cancelled.load() && !core.shuttingDown)
            {
                uint64_t next = record.dueNs + record.periodNs;
                const uint64_t now = Clock::NowNs();
                if (next <= now)
                {
                    next = now + record.periodNs;  // late by a period or more: no catch-up burst
                }
                record.dueNs = next;
                record.queued = true;
                core.queue.emplace(Core::Key(record.dueNs, record.seq), due[i]);
            }
        }
    }
    CMutex::Guard guard(core.mutex);
    return !core.shuttingDown;
}

void CSchedule::Shutdown()
{
    {
        CMutex::Guard guard(m_Core->mutex);
        m_Core->shuttingDown = true;
    }
    m_Core->wake.Signal();
}

void CSchedule::Wake()
{
    m_Core->wake.Signal();
}

void CSchedule::Flush()
{
    Core& core = *m_Core;
    CMutex::Guard guard(core.mutex);
    if (!core.running || core.runningThread == std::this_thread::get_id())
    {
        return;
    }
    const uint64_t runs = core.runsDone;
    core.runEnded.Wait(guard, [&] { return !core.running || core.runsDone != runs; });
}
}  // namespace QW
