// The node's start and the events the unit hands the node, in their least form: the node is
// started and every event is journaled and logged (the event thread comes with the node's start).

#include "NmosSubsystemController.h"

#include <log4cpp/Category.hh>

#include "CZelServer.h"
#include "CommonInterface.h"
#include "LogText.h"
#include "StandInJournal.h"

void NmosSubsystemController::Start()
{
    StandInJournal::Called(m_Log, "NmosSubsystemController", "Start");
    m_UnitMode = CommonInterface::GetUnitMode(m_Server.GetDataEngine(), m_Log);
    m_NmosConfigurator.StartNmos();
}

void NmosSubsystemController::ProcessVarsEvent(const std::string& label, const std::string& inst,
                                               const std::string& value)
{
    StandInJournal::Called(m_Log, "NmosSubsystemController", "ProcessVarsEvent");
    const std::string shown = m_Server.GetDataEngine().IsSecret(label) ? "***" : ZEL::LogText(value);
    m_Log.debug("%s(): %s %s = %s", "ProcessVarsEvent", ZEL::LogText(label).c_str(),
                ZEL::LogText(inst).c_str(), shown.c_str());
}

void NmosSubsystemController::SendPrivateCtl()
{
    StandInJournal::Called(m_Log, "NmosSubsystemController", "SendPrivateCtl");
}

void NmosSubsystemController::UpdateUsbIpServerStatus()
{
    StandInJournal::Called(m_Log, "NmosSubsystemController", "UpdateUsbIpServerStatus");
}
