#include "FanControl.h"

#include "StandInJournal.h"

FanControl::FanControl(ZEL::CZelServer& server, QW::CSchedule& schedule, FanControlHal& fanControlHal,
                       Temperature& temperature)
    : m_Log(log4cpp::Category::getInstance("kvz.FanControl")),
      m_Server(server),
      m_Schedule(schedule),
      m_FanControlHal(fanControlHal),
      m_Temperature(temperature)
{
    StandInJournal::Built(m_Log, "FanControl");
}

FanControl::~FanControl()
{
    StandInJournal::Destroyed(m_Log, "FanControl");
}
