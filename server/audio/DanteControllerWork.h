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
// each commit arms again; and the status they publish on their instance.
class DanteControllerWork
{
public:
    DanteControllerWork(QW::CSchedule& schedule, std::function<void()> commit, std::function<void()> status,
                        uint32_t periodMs);
    ~DanteControllerWork() { Close(); }
    DanteControllerWork(const DanteControllerWork&) = delete;
    DanteControllerWork& operator=(const DanteControllerWork&) = delete;

    // Cancels the poll and posts the commit to run at once.
    void PostCommit();
    // The poll every period from now on.
    void ArmStatus();
    // Nothing posted runs any more; waits for what runs now.
    void Close();

    static void Publish(ZEL::CServerDataEngine& engine, const std::string& label, const ZEL::COid& inst,
                        uint64_t value);

private:
    QW::CSchedule& m_Schedule;
    const std::function<void()> m_Commit;
    const std::function<void()> m_Status;
    const uint32_t m_PeriodMs;
    std::mutex m_Mutex;  // guards the two handles
    QW::CSchedule::CEvent m_CommitEvent;
    QW::CSchedule::CEvent m_StatusEvent;
    ScheduledWork m_Work{m_Schedule};
};
