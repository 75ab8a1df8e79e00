#pragma once

#include <log4cpp/Category.hh>

namespace QW
{
class CSchedule;
}

namespace ZEL
{
class CZelServer;
}

// Stand-in of the status monitor: keeps its arguments and journals its life (StandInJournal);
// the monitor and its group come later.
class StatusMonitor
{
public:
    StatusMonitor(ZEL::CZelServer& server, QW::CSchedule& schedule);
    ~StatusMonitor();
    StatusMonitor(const StatusMonitor&) = delete;
    StatusMonitor& operator=(const StatusMonitor&) = delete;

private:
    log4cpp::Category& m_Log;
    [[maybe_unused]] ZEL::CZelServer& m_Server;
    [[maybe_unused]] QW::CSchedule& m_Schedule;
};
