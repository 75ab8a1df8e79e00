#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "COid.h"
#include "CSchedule.h"
#include "ScheduledWork.h"

namespace ZEL
{
class CServerDataEngine;
}

// What the Dante input and output controllers run on the schedule they are given: the commit,
// posted at the end of a transaction in place of the periodic status poll, and the poll, which
// each commit arms again; the lock of the settings the commit applies with the mark that one has
// changed since the last commit; and the status they publish on their instance.
class DanteControllerWork
{
public:
    // `commit` runs with the settings lock held, and only when a setting has changed (the mark
    // starts set, so the first end of a transaction commits what the controller read at start).
    DanteControllerWork(QW::CSchedule& schedule, std::function<void()> commit, std::function<void()> status,
                        uint32_t periodMs);
    ~DanteControllerWork() { Close(); }
    DanteControllerWork(const DanteControllerWork&) = delete;
    DanteControllerWork& operator=(const DanteControllerWork&) = delete;

    // Guards the controller's settings and the changed mark.
    std::mutex& SettingsMutex() { return m_SettingsMutex; }
    // With the settings lock held: a setting the commit applies has changed.
    void MarkChanged() { m_Changed = true; }

    // At the end of a transaction: when a setting has changed, cancels the poll and posts the
    // commit to run at once. Called without the settings lock.
    void EndOfTransaction();
    // Nothing posted runs any more; waits for what runs now.
    void Close();

    static void Publish(ZEL::CServerDataEngine& engine, const std::string& label, const ZEL::COid& inst,
                        uint64_t value);

private:
    // The posted commit: clears the mark, commits and arms the poll every period from then on.
    void Commit();

    QW::CSchedule& m_Schedule;
    const std::function<void()> m_Commit;
    const std::function<void()> m_Status;
    const uint32_t m_PeriodMs;
    std::mutex m_SettingsMutex;  // guards m_Changed and the controller's settings
    bool m_Changed = true;
    std::mutex m_Mutex;  // guards the two handles (taken after the settings lock)
    QW::CSchedule::CEvent m_CommitEvent;
    QW::CSchedule::CEvent m_StatusEvent;
    ScheduledWork m_Work{m_Schedule};
};
