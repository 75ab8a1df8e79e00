#include "AvcHevcDecoder.h"

AvcHevcDecoder::AvcHevcDecoder(ZEL::CZelServer& server)
    : m_Log(log4cpp::Category::getInstance("kvz.AvcHevcDecoder")),
      m_Server(server),
      m_Hdr10Meta(m_Log, "AvcHevcDecoder", "Hdr10Meta"),
      m_SendPrivateCtl(m_Log, "AvcHevcDecoder", "SendPrivateCtl")
{
    StandInJournal::Built(m_Log, "AvcHevcDecoder");
}

AvcHevcDecoder::~AvcHevcDecoder()
{
    StandInJournal::Destroyed(m_Log, "AvcHevcDecoder");
}

void AvcHevcDecoder::GetStatus(Status_t& status)
{
    status.state = Status_t::STATE_NOT_DECODING;
}

void AvcHevcDecoder::SubscribeHdr10Meta(const QW::CFunctor<void(const Hdr10Meta_t&)>& functor)
{
    m_Hdr10Meta.Subscribe(functor);
}

void AvcHevcDecoder::UnsubscribeHdr10Meta(const QW::CFunctor<void(const Hdr10Meta_t&)>& functor)
{
    m_Hdr10Meta.Unsubscribe(functor);
}

void AvcHevcDecoder::SubscribeSendPrivateCtl(const QW::CFunctor<void()>& functor)
{
    m_SendPrivateCtl.Subscribe(functor);
}

void AvcHevcDecoder::UnsubscribeSendPrivateCtl(const QW::CFunctor<void()>& functor)
{
    m_SendPrivateCtl.Unsubscribe(functor);
}

void AvcHevcDecoder::ReceiveStreamStopped()
{
    StandInJournal::Called(m_Log, "AvcHevcDecoder", "ReceiveStreamStopped");
}
