#include "PhyAdapter.h"

#include "StandInJournal.h"

PhyAdapter::PhyAdapter(ZEL::CServerDataEngine& engine, QW::CSchedule& schedule)
    : m_Log(log4cpp::Category::getInstance("kvz.phyadapter")),
      m_Engine(engine),
      m_Schedule(schedule),
      m_Yt8521sControlHal()
{
    StandInJournal::Built(m_Log, "PhyAdapter");
}

PhyAdapter::~PhyAdapter()
{
    StandInJournal::Destroyed(m_Log, "PhyAdapter");
}
