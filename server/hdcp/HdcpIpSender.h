#pragma once

#include <log4cpp/Category.hh>

#include "COid.h"

class IpmxFpgaHal;

namespace QW
{
class CSchedule;
}

namespace ZEL
{
class CZelServer;
}

// Stand-in of the transmit side of HDCP over IP, which an encoder's video processing path owns:
// it creates its group "HdcpIpSender" at its instance, whose key-exchange ports (10000 for video,
// 10002 for audio unless configured) the SDP files announce and whose riv and private keys are
// secret, keeps its arguments, runs nothing on the schedule it is given yet and journals its life
// (StandInJournal). It never logs a value of its group. Its owner deletes it through the virtual
// destructor.
class HdcpIpSender
{
public:
    HdcpIpSender(ZEL::CZelServer& server, const ZEL::COid& instance, QW::CSchedule& schedule,
                 IpmxFpgaHal& ipmxFpgaHal);
    virtual ~HdcpIpSender();
    HdcpIpSender(const HdcpIpSender&) = delete;
    HdcpIpSender& operator=(const HdcpIpSender&) = delete;

protected:
    log4cpp::Category& m_Log;
    ZEL::CZelServer& m_Server;
    const ZEL::COid m_Inst;
    QW::CSchedule& m_Schedule;
    IpmxFpgaHal& m_IpmxFpgaHal;
};
