#include "HdcpIpReceiver.h"

#include "CZelServer.h"
#include "StandInJournal.h"

HdcpIpReceiver::HdcpIpReceiver(ZEL::CZelServer& server, const ZEL::COid& instance, QW::CSchedule& schedule,
                               IpmxFpgaHal& ipmxFpgaHal)
    : m_Log(log4cpp::Category::getInstance("kvz.hdcpipreceiver")),
      m_Server(server),
      m_Inst(instance),
      m_Schedule(schedule),
      m_IpmxFpgaHal(ipmxFpgaHal)
{
    // The endpoints read their declared defaults until an uploaded SDP file sets them.
    m_Server.GetDataEngine().CreateGroup("HdcpIpReceiver", m_Inst, nullptr);
    StandInJournal::Built(m_Log, "HdcpIpReceiver");
}

HdcpIpReceiver::~HdcpIpReceiver()
{
    StandInJournal::Destroyed(m_Log, "HdcpIpReceiver");
}
