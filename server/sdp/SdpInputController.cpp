#include "SdpInputController.h"

#include "StandInJournal.h"

SdpInputController::SdpInputController(ZEL::CZelServer& server)
    : m_Log(log4cpp::Category::getInstance("kvz.sdpinputcontroller")), m_Server(server)
{
    StandInJournal::Built(m_Log, "SdpInputController");
}

SdpInputController::~SdpInputController()
{
    StandInJournal::Destroyed(m_Log, "SdpInputController");
}

void SdpInputController::UpdateSdpSettings(bool, uint32_t, bool, uint32_t)
{
    StandInJournal::Called(m_Log, "SdpInputController", "UpdateSdpSettings");
}
