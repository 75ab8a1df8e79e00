#include "HdcpIpSender.h"

#include "CZelServer.h"
#include "StandInJournal.h"

HdcpIpSender::HdcpIpSender(ZEL::CZelServer& server, const ZEL::COid& instance, QW::CSchedule& schedule,
                           IpmxFpgaHal& ipmxFpgaHal)
    : m_Log(log4cpp::Category::getInstance("kvz.hdcpipsender")),
      m_Server(server),
      m_Inst(instance),
      m_Schedule(schedule),
      m_IpmxFpgaHal(ipmxFpgaHal)
{
    // The ports, riv and keys read their declared defaults until the key exchange sets them.
    m_Server.GetDataEngine().CreateGroup("HdcpIpSender", m_Inst, nullptr);
    StandInJournal::Built(m_Log, "HdcpIpSender");
}

HdcpIpSender::~HdcpIpSender()
{
    StandInJournal::Destroyed(m_Log, "HdcpIpSender");
}
