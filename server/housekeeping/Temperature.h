#pragma once

#include <log4cpp/Category.hh>

namespace QW
{
class CSchedule;
}

namespace ZEL
{
class CServerDataEngine;
}

// Stand-in of the temperature reader: keeps its arguments and journals its life
// (StandInJournal); the readings and their group come later.
class Temperature
{
public:
    Temperature(ZEL::CServerDataEngine& engine, QW::CSchedule& schedule);
    ~Temperature();
    Temperature(const Temperature&) = delete;
    Temperature& operator=(const Temperature&) = delete;

private:
    log4cpp::Category& m_Log;
    ZEL::CServerDataEngine& m_Engine;
    QW::CSchedule& m_Schedule;
};
