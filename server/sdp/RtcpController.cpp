#include "RtcpController.h"

RtcpController::RtcpController(ZEL::CZelServer& server, QW::CSchedule& schedule, IpmxFpgaHal& ipmxFpgaHal)
    : m_Log(log4cpp::Category::getInstance("kvz.rtcpController")),
      m_Server(server),
      m_Schedule(schedule),
      m_IpmxFpgaHal(ipmxFpgaHal),
      m_RtcpRcv(m_Log, "RtcpController", "RtcpRcv"),
      m_RtcpStatus(m_Log, "RtcpController", "RtcpStatus")
{
    StandInJournal::Built(m_Log, "RtcpController");
}

RtcpController::~RtcpController()
{
    StandInJournal::Destroyed(m_Log, "RtcpController");
}

void RtcpController::SubscribeRtcpRcv(const RtcpRcv_t& functor)
{
    m_RtcpRcv.Subscribe(functor);
}

void RtcpController::UnSubscribeRtcpRcv(const RtcpRcv_t& functor)
{
    m_RtcpRcv.Unsubscribe(functor);
}

void RtcpController::SubscribeRtcpStatus(const RtcpStatus_t& functor)
{
    m_RtcpStatus.Subscribe(functor);
}

void RtcpController::UnSubscribeRtcpStatus(const RtcpStatus_t& functor)
{
    m_RtcpStatus.Unsubscribe(functor);
}
