#pragma once

#include <log4cpp/Category.hh>

#include "PtpControl.h"

namespace QW
{
class CSchedule;
}

namespace ZEL
{
class CZelServer;
}

// Stand-in of the PTP service: keeps its arguments and holds the PTP engine on the register
// window, unstarted, and journals its life (StandInJournal); the service that configures and runs
// the engine comes later.
class PtpController
{
public:
    PtpController(ZEL::CZelServer& server, QW::CSchedule& schedule);
    ~PtpController();
    PtpController(const PtpController&) = delete;
    PtpController& operator=(const PtpController&) = delete;

private:
    log4cpp::Category& m_Log;
    [[maybe_unused]] ZEL::CZelServer& m_Server;
    [[maybe_unused]] QW::CSchedule& m_Schedule;
    PtpControl m_PtpControl;
};
