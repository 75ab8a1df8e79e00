#include "HdrController.h"

HdrController::HdrController(ZEL::CZelServer& server, QW::CSchedule& schedule,
                             Lt8668sxControlHal& lt8668sxControlHal, Lt86121exControlHal& lt86121exControlHal,
                             IpmxFpgaHal& ipmxFpgaHal)
    : m_Log(log4cpp::Category::getInstance("kvz.hdrController")),
      m_Server(server),
      m_Schedule(schedule),
      m_Lt8668sxControlHal(lt8668sxControlHal),
      m_Lt86121exControlHal(lt86121exControlHal),
      m_IpmxFpgaHal(ipmxFpgaHal),
      m_Hdr10Meta(m_Log, "HdrController", "Hdr10Meta")
{
    StandInJournal::Built(m_Log, "HdrController");
}

HdrController::~HdrController()
{
    StandInJournal::Destroyed(m_Log, "HdrController");
}

void HdrController::ReceiveHdr10Meta(const Hdr10Meta_t& meta)
{
    StandInJournal::Called(m_Log, "HdrController", "ReceiveHdr10Meta");
    QW::CMutex::Guard guard(m_MetaMutex);
    m_Meta = meta;
}

void HdrController::SubscribeHdr10Meta(const QW::CFunctor<void(const Hdr10Meta_t&)>& functor)
{
    m_Hdr10Meta.Subscribe(functor);
}

void HdrController::UnsubscribeHdr10Meta(const QW::CFunctor<void(const Hdr10Meta_t&)>& functor)
{
    m_Hdr10Meta.Unsubscribe(functor);
}
