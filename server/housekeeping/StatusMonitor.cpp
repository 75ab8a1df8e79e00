#include "StatusMonitor.h"

#include "StandInJournal.h"

StatusMonitor::StatusMonitor(ZEL::CZelServer& server, QW::CSchedule& schedule)
    : m_Log(log4cpp::Category::getInstance("statusMonitor")), m_Server(server), m_Schedule(schedule)
{
    StandInJournal::Built(m_Log, "StatusMonitor");
}

StatusMonitor::~StatusMonitor()
{
    StandInJournal::Destroyed(m_Log, "StatusMonitor");
}
