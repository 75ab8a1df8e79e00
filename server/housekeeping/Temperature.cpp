#include "Temperature.h"

#include "StandInJournal.h"

Temperature::Temperature(ZEL::CServerDataEngine& engine, QW::CSchedule& schedule)
    : m_Log(log4cpp::Category::getInstance("kvz.Temperature")), m_Engine(engine), m_Schedule(schedule)
{
    StandInJournal::Built(m_Log, "Temperature");
}

Temperature::~Temperature()
{
    StandInJournal::Destroyed(m_Log, "Temperature");
}
