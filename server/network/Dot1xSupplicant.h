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

// Stand-in of the 802.1X supplicant: keeps its arguments and journals its life
// (StandInJournal); the supplicant and its certificate uploads come later.
class Dot1xSupplicant
{
public:
    Dot1xSupplicant(ZEL::CZelServer& server, QW::CSchedule& schedule);
    ~Dot1xSupplicant();
    Dot1xSupplicant(const Dot1xSupplicant&) = delete;
    Dot1xSupplicant& operator=(const Dot1xSupplicant&) = delete;

private:
    log4cpp::Category& m_Log;
    [[maybe_unused]] ZEL::CZelServer& m_Server;
    [[maybe_unused]] QW::CSchedule& m_Schedule;
};
