#pragma once

#include <cstdint>

#include <log4cpp/Category.hh>

#include "FormatTypes.h"
#include "StandInJournal.h"

class IpmxFpgaHal;

namespace QW
{
class CSchedule;
}

namespace ZEL
{
class CZelServer;
}

// Stand-in of the RTCP media-info controller: keeps its arguments, offers its two delegates and
// journals its life (StandInJournal); the RTCP blocks come later.
class RtcpController
{
public:
    using RtcpRcv_t = QW::CFunctor<void(bool, uint32_t, bool, uint32_t)>;
    using RtcpStatus_t = QW::CFunctor<void(DisplayType_e, VideoTimingStandard_e, uint32_t)>;

    RtcpController(ZEL::CZelServer& server, QW::CSchedule& schedule, IpmxFpgaHal& ipmxFpgaHal);
    ~RtcpController();
    RtcpController(const RtcpController&) = delete;
    RtcpController& operator=(const RtcpController&) = delete;

    // Told what RTCP reception found for video and audio.
    void SubscribeRtcpRcv(const RtcpRcv_t& functor);
    void UnSubscribeRtcpRcv(const RtcpRcv_t& functor);
    // Told the video format, timing standard and value that received RTCP carries.
    void SubscribeRtcpStatus(const RtcpStatus_t& functor);
    void UnSubscribeRtcpStatus(const RtcpStatus_t& functor);

private:
    log4cpp::Category& m_Log;
    [[maybe_unused]] ZEL::CZelServer& m_Server;
    [[maybe_unused]] QW::CSchedule& m_Schedule;
    [[maybe_unused]] IpmxFpgaHal& m_IpmxFpgaHal;
    JournaledDelegate<void(bool, uint32_t, bool, uint32_t)> m_RtcpRcv;
    JournaledDelegate<void(DisplayType_e, VideoTimingStandard_e, uint32_t)> m_RtcpStatus;
};
