/*
 * Runs a commit and a repeating poll on one schedule: ending a transaction with a changed setting
 * cancels the poll, and the commit arms it again. Where both locks are needed, the settings lock
 * comes first and the handle lock second.
 */
#include "DanteControllerWork.h"

#include "CServerDataEngine.h"

DanteControllerWork::DanteControllerWork(QW::CSchedule& schedule, std::function<void()> commit,
                                         std::function<void()> status, uint32_t periodMs)
    : m_Schedule(schedule), m_Commit(std::move(commit)), m_Status(std::move(status)), m_PeriodMs(periodMs)
{
}

void DanteControllerWork::EndOfTransaction()
{
    std::lock_guard<std::mutex> settings(m_SettingsMutex);
    if (!m_Changed)
        return;
    std::lock_guard<std::mutex> hold(m_Mutex);
    m_StatusEvent.Cancel();
    m_CommitEvent.Cancel();
    m_CommitEvent = m_Work.Post([this] { Commit(); });
}

void DanteControllerWork::Commit()
{
    std::lock_guard<std::mutex> settings(m_SettingsMutex);
    // A commit posted while an earlier one waited for the lock finds the mark cleared and leaves
    // the new poll alone.
    if (!m_Changed)
        return;
    m_Changed = false;
    m_Commit();
    std::lock_guard<std::mutex> hold(m_Mutex);
    m_StatusEvent.Cancel();
    m_StatusEvent = m_Work.Post(m_Status, m_PeriodMs, true);
}

void DanteControllerWork::Close()
{
    m_Work.Close();
    {
        // The handle lock is released before the flush, because a commit still running needs it to
        // finish.
        std::lock_guard<std::mutex> hold(m_Mutex);
        m_CommitEvent.Cancel();
        m_StatusEvent.Cancel();
    }
    // A commit or poll running now ends before its owner goes.
    m_Schedule.Flush();
}

void DanteControllerWork::Publish(ZEL::CServerDataEngine& engine, const std::string& label,
                                  const ZEL::COid& inst, uint64_t value)
{
    engine.UpdateVar(label, inst, std::to_string(value));
}
