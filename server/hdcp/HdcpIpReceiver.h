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

// Stand-in of the receive side of HDCP over IP, which a decoder's video processing path owns: it
// creates its group "HdcpIpReceiver" at its instance, which holds the address and port of the
// sender's key-exchange server for the video and the audio stream (an uploaded SDP file sets
// them; ports 10000 and 10002 until then), keeps its arguments, runs nothing on the schedule it is
// given yet and journals its life (StandInJournal). Its owner deletes it through the virtual
// destructor.
class HdcpIpReceiver
{
public:
    HdcpIpReceiver(ZEL::CZelServer& server, const ZEL::COid& instance, QW::CSchedule& schedule,
                   IpmxFpgaHal& ipmxFpgaHal);
    virtual ~HdcpIpReceiver();
    HdcpIpReceiver(const HdcpIpReceiver&) = delete;
    HdcpIpReceiver& operator=(const HdcpIpReceiver&) = delete;

protected:
    log4cpp::Category& m_Log;
    ZEL::CZelServer& m_Server;
    const ZEL::COid m_Inst;
    QW::CSchedule& m_Schedule;
    IpmxFpgaHal& m_IpmxFpgaHal;
};
