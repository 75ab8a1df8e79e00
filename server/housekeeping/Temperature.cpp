#include "Temperature.h"

#include "StandInJournal.h"

Temperature::Temperature(ZEL::CServerDataEngine& engine, QW::CSchedule& schedule)
    : m_Log(log4cpp::Category::getInstance("kvz.Temperature")),
      m_Engine(engine),
      m_Schedule(schedule),
      m_AmsControl(SENSOR_FILE)
{
    StandInJournal::Built(m_Log, "Temperature");
}

Temperature::~Temperature()
{
    StandInJournal::Destroyed(m_Log, "Temperature");
}
