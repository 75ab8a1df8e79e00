#include "DecoderController.h"

#include "StandInJournal.h"

DecoderController::DecoderController(const ZEL::COid& inst, ZEL::CZelServer& server, QW::CSchedule& schedule,
                                     IpmxFpgaHal& ipmxFpgaHal)
    : m_Log(log4cpp::Category::getInstance("kvz.DecoderController")),
      m_Inst(inst),
      m_Server(server),
      m_Schedule(schedule),
      m_IpmxFpgaHal(ipmxFpgaHal)
{
    StandInJournal::Built(m_Log, "DecoderController");
}

DecoderController::~DecoderController()
{
    StandInJournal::Destroyed(m_Log, "DecoderController");
}

void DecoderController::ReceiveStreamStopped()
{
    StandInJournal::Called(m_Log, "DecoderController", "ReceiveStreamStopped");
    m_Log.warn("%s: expect VcuDecoder", "ReceiveStreamStopped");
}

void DecoderController::SubscribeHdr10Meta(const QW::CFunctor<void(const Hdr10Meta_t&)>&)
{
    StandInJournal::Subscribed(m_Log, "DecoderController", "Hdr10Meta");
}

void DecoderController::UnsubscribeHdr10Meta(const QW::CFunctor<void(const Hdr10Meta_t&)>&)
{
    StandInJournal::Unsubscribed(m_Log, "DecoderController", "Hdr10Meta");
}

void DecoderController::SubscribeSendPrivateCtl(const QW::CFunctor<void()>&)
{
    StandInJournal::Subscribed(m_Log, "DecoderController", "SendPrivateCtl");
}

void DecoderController::UnsubscribeSendPrivateCtl(const QW::CFunctor<void()>&)
{
    StandInJournal::Unsubscribed(m_Log, "DecoderController", "SendPrivateCtl");
}
