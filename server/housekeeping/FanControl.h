#pragma once

#include <log4cpp/Category.hh>

class FanControlHal;
class Temperature;

namespace QW
{
class CSchedule;
}

namespace ZEL
{
class CZelServer;
}

// Stand-in of the fan control: keeps its arguments and journals its life (StandInJournal); the
// control loop and its group come later.
class FanControl
{
public:
    FanControl(ZEL::CZelServer& server, QW::CSchedule& schedule, FanControlHal& fanControlHal,
               Temperature& temperature);
    ~FanControl();
    FanControl(const FanControl&) = delete;
    FanControl& operator=(const FanControl&) = delete;

private:
    log4cpp::Category& m_Log;
    [[maybe_unused]] ZEL::CZelServer& m_Server;
    [[maybe_unused]] QW::CSchedule& m_Schedule;
    [[maybe_unused]] FanControlHal& m_FanControlHal;
    [[maybe_unused]] Temperature& m_Temperature;
};
