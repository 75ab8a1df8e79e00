#include "Dot1xSupplicant.h"

#include "StandInJournal.h"

Dot1xSupplicant::Dot1xSupplicant(ZEL::CZelServer& server, QW::CSchedule& schedule)
    : m_Log(log4cpp::Category::getInstance("Dot1xSupplicant")), m_Server(server), m_Schedule(schedule)
{
    StandInJournal::Built(m_Log, "Dot1xSupplicant");
}

Dot1xSupplicant::~Dot1xSupplicant()
{
    StandInJournal::Destroyed(m_Log, "Dot1xSupplicant");
}
