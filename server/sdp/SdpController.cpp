#include "SdpController.h"

#include "StandInJournal.h"

SdpController::SdpController(ZEL::CZelServer& server, QW::CSchedule& schedule)
    : m_Log(log4cpp::Category::getInstance("kvz.sdpcontroller")), m_Server(server), m_Schedule(schedule)
{
    StandInJournal::Built(m_Log, "SdpController");
}

SdpController::~SdpController()
{
    StandInJournal::Destroyed(m_Log, "SdpController");
}
