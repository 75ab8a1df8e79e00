#include "EncoderController.h"

EncoderController::EncoderController(const ZEL::COid& inst, ZEL::CZelServer& server, QW::CSchedule& schedule,
                                     IpmxFpgaHal& ipmxFpgaHal)
    : m_Log(log4cpp::Category::getInstance("kvz.EncoderController")),
      m_Inst(inst),
      m_Server(server),
      m_Schedule(schedule),
      m_IpmxFpgaHal(ipmxFpgaHal),
      m_UpdateVars(m_Log, "EncoderController", "UpdateVars")
{
    StandInJournal::Built(m_Log, "EncoderController");
}

EncoderController::~EncoderController()
{
    StandInJournal::Destroyed(m_Log, "EncoderController");
}

QW::CFunctor<void(const Hdr10Meta_t&)> EncoderController::GetHdr10MetaSubscriber()
{
    return QW::MakeFunctor(this, &EncoderController::ReceiveHdr10Meta);
}

void EncoderController::ReceiveHdr10Meta(const Hdr10Meta_t&) {}

void EncoderController::RestartVcuStreamGop()
{
    StandInJournal::Called(m_Log, "EncoderController", "RestartVcuStreamGop");
    m_Log.warn("%s: expect VcuEncoder", "RestartVcuStreamGop");
}

void EncoderController::SubscribeUpdateVars(const UpdateVars_t& functor)
{
    m_UpdateVars.Subscribe(functor);
}

void EncoderController::UnsubscribeUpdateVars(const UpdateVars_t& functor)
{
    m_UpdateVars.Unsubscribe(functor);
}
